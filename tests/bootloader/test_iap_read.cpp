// Read-back, Restart, Reset, Connect and the read pacing, tick by tick.
#include "engine_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace iaptest;

const Bytes kReadModeAck = Literal({0x0D, 0x0A, 0x02, 0x02, 0xA2, 0x2B});
const Bytes kReboot = Literal({0x0D, 0x0A, 0x04, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x64, 0x69});
// Requests for blocks 0 and 1: the block number low byte first, then the CRC.
const Bytes kBlockRequest0 = Literal({0x0D, 0x0A, 0x02, 0x02, 0x00, 0x00, 0x39, 0x7F});
const Bytes kBlockRequest1 = Literal({0x0D, 0x0A, 0x02, 0x02, 0x01, 0x00, 0x38, 0xEF});

Bytes Flash(std::size_t size) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>((i * 13) ^ (i >> 8));
    return b;
}

// The bootloader's answer to a block request: the request's first six bytes, then the block.
Bytes Answer(const Bytes &request, const Bytes &flash, std::uint16_t blockSize) {
    const auto n = ParseBlockRequest(request.data(), request.size());
    EXPECT_TRUE(n.has_value());
    return BlockReply(request.data(), flash.data() + std::size_t{*n} * blockSize, blockSize);
}

const Bytes &OnlyFrame(const Actions &actions) {
    const SendFrame *found = nullptr;
    for (const Action &a : actions)
        if (const auto *f = std::get_if<SendFrame>(&a)) {
            EXPECT_EQ(found, nullptr) << "more than one frame";
            found = f;
        }
    static const Bytes none;
    EXPECT_NE(found, nullptr) << "no frame";
    return found ? found->frame : none;
}

const SaveReadBack *SavedIn(const Actions &actions) {
    for (const Action &a : actions)
        if (const auto *s = std::get_if<SaveReadBack>(&a))
            return s;
    return nullptr;
}

class Read : public testing::Test {
  protected:
    Harness h;
    void SetUp() override {
        h.Apply(h.engine.connect("COM3", 512));
        h.answers = {"k7m2p9"};
    }

    // Runs a read-back to its end, answering each request once; returns the saved image.
    Bytes RunToEnd(const Bytes &flash, std::uint16_t blockSize) {
        for (int guard = 0; guard < 100000; ++guard) {
            const Actions &tick = h.Tick(TimerId::Read);
            if (const SaveReadBack *saved = SavedIn(tick))
                return saved->image;
            if (tick.empty())
                break;
            h.Chunk(Answer(OnlyFrame(tick), flash, blockSize));
        }
        ADD_FAILURE() << "the read-back did not end";
        return {};
    }
};

TEST_F(Read, AsksForTwentyBlocksOf512AndSaves10240Bytes) {
    const Actions &start = h.Apply(h.Read(0x08005000, 512, 10));
    const Actions expected{SetProgressRange{0, 20}, SetProgressPosition{0},
                           SendFrame{Literal({0x0D, 0x0A, 0x02, 0x08, 0x00, 0x50, 0x00, 0x08, 0x00,
                                              0x02, 0x14, 0x00, 0x00, 0x00, 0x65, 0x92})}};
    EXPECT_EQ(start, expected);
    EXPECT_TRUE(h.Tick(TimerId::Read).empty()); // not yet acknowledged

    const Actions begin{LogText::Line(">>Already in Read Mode,Waitting Command..."),
                        LogText::Line(""),
                        LogText::Line(""),
                        ShowProgress{true},
                        SetTimer{TimerId::Read, true, 200},
                        LogText::Line("")};
    EXPECT_EQ(h.Chunk(kReadModeAck), begin);

    const Bytes flash = Flash(10240);
    EXPECT_EQ(RunToEnd(flash, 512), flash);
    EXPECT_EQ(h.prompts, 1);
    const std::vector<std::string> &lines = h.log.lines();
    EXPECT_EQ(lines[lines.size() - 2], std::string(20, '*'));
    EXPECT_EQ(lines.back(), ">>读回完成,正在重启...");
    EXPECT_EQ(h.sent.back(), kReboot);
    EXPECT_EQ(h.engine.readRecord().status, ReadStatus::BeforeRead);
    EXPECT_FALSE(h.engine.timer(TimerId::Read).enabled);
}

TEST_F(Read, OneHundredSixtyBlocksOf64GiveMarkRowsOf66And66And28) {
    h.Apply(h.engine.applyReadPacing(64));
    h.Apply(h.Read(0x08005000, 64, 10));
    EXPECT_EQ(h.Chunk(kReadModeAck)[4], Action(SetTimer{TimerId::Read, true, 150}));
    const std::size_t firstRow = h.log.lines().size();
    const Bytes flash = Flash(10240);
    EXPECT_EQ(RunToEnd(flash, 64), flash);
    const std::vector<std::string> &lines = h.log.lines();
    ASSERT_EQ(lines.size(), firstRow + 3);
    EXPECT_EQ(lines[firstRow - 1], std::string(66, '*'));
    EXPECT_EQ(lines[firstRow], std::string(66, '*'));
    EXPECT_EQ(lines[firstRow + 1], std::string(28, '*'));
    EXPECT_EQ(lines[firstRow + 2], ">>读回完成,正在重启...");
}

TEST_F(Read, PasswordIsAskedOncePerReadBackAndKeptOverAnUnfinishedOne) {
    const Bytes flash = Flash(2048);
    h.Apply(h.Read(0x08005000, 512, 2));
    h.Chunk(kReadModeAck);
    h.Chunk(Answer(OnlyFrame(h.Tick(TimerId::Read)), flash, 512));
    h.Tick(TimerId::Read);
    EXPECT_EQ(h.prompts, 1);

    // Read pressed again before the end: no new prompt.
    h.Apply(h.Read(0x08005000, 512, 2));
    h.Chunk(kReadModeAck);
    EXPECT_EQ(RunToEnd(flash, 512), flash);
    EXPECT_EQ(h.prompts, 1);

    // The next read-back asks again.
    h.answers = {"k7m2p9"};
    h.Apply(h.Read(0x08005000, 512, 2));
    h.Chunk(kReadModeAck);
    EXPECT_EQ(RunToEnd(flash, 512), flash);
    EXPECT_EQ(h.prompts, 2);
}

struct WrongPasswordCase {
    const char *name;
    std::optional<std::string> answer;
};

class WrongPassword : public testing::TestWithParam<WrongPasswordCase> {};

// The password is asked before anything is sent: a wrong one leaves the module untouched,
// neither in read mode nor restarted, and a late read-mode acknowledgement starts nothing.
TEST_P(WrongPassword, SendsNothing) {
    Harness h;
    h.OpenPortQuietly();
    h.answers = {GetParam().answer};
    EXPECT_EQ(h.Apply(h.Read(0x08005000, 512, 10)), (Actions{LogText::ErrorLine(">>密码错误！")}));
    EXPECT_TRUE(h.sent.empty());
    EXPECT_EQ(h.prompts, 1);
    EXPECT_EQ(h.Chunk(kReadModeAck), (Actions{LogText::Line("")}));
    EXPECT_EQ(h.engine.readRecord().status, ReadStatus::BeforeRead);
    EXPECT_TRUE(h.Tick(TimerId::Read).empty());
    EXPECT_TRUE(h.sent.empty());

    // Read must be pressed again, and asks again.
    h.answers = {"k7m2p9"};
    h.Apply(h.Read(0x08005000, 512, 10));
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0][2], 0x02); // the read-mode request
    h.Chunk(kReadModeAck);
    EXPECT_EQ(OnlyFrame(h.Tick(TimerId::Read)), kBlockRequest0);
    EXPECT_EQ(h.prompts, 2);
}

INSTANTIATE_TEST_SUITE_P(Iap, WrongPassword,
                         testing::Values(WrongPasswordCase{"Wrong", std::string("k7m2p8")},
                                         WrongPasswordCase{"LetterCaseCounts",
                                                           std::string("K7M2P9")},
                                         WrongPasswordCase{"Empty", std::string()},
                                         WrongPasswordCase{"Cancelled", std::nullopt}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ReadWithoutPassword, TellsHowToSetItAndSendsNothing) {
    Harness h;
    h.passwordSet = false;
    const Actions &out = h.Apply(h.Read(0x08005000, 512, 10));
    ASSERT_EQ(out.size(), 1u);
    const std::string &text = std::get<ShowMessage>(out[0]).text;
    EXPECT_NE(text.find("flash-password"), std::string::npos);
    EXPECT_TRUE(h.sent.empty());
}

TEST_F(Read, RepeatedRequestsAnsweredTwiceStoreOneBlock) {
    const Bytes flash = Flash(1024);
    h.Apply(h.Read(0x08005000, 512, 1));
    h.Chunk(kReadModeAck);
    const Bytes first = OnlyFrame(h.Tick(TimerId::Read));
    EXPECT_EQ(OnlyFrame(h.Tick(TimerId::Read)), first); // slow bootloader: asked twice
    const Bytes reply = Answer(first, flash, 512);

    EXPECT_EQ(h.Chunk(reply), (Actions{SetProgressPosition{1}, LogText::Append("*")}));
    // The second answer to block 0 arrives before the next request: logged and dropped.
    EXPECT_EQ(h.Chunk(reply), (Actions{LogText::Line(">>重复的块回复，已丢弃")}));
    EXPECT_EQ(h.engine.readRecord().currBlock, 1);

    // ... or after it: its echoed block number gives it away.
    EXPECT_EQ(OnlyFrame(h.Tick(TimerId::Read)), kBlockRequest1);
    EXPECT_EQ(h.Chunk(reply), (Actions{LogText::Line(">>块回复的头部不是第 1 块的请求，已丢弃")}));
    EXPECT_EQ(h.engine.readRecord().currBlock, 1);

    EXPECT_EQ(h.Chunk(Answer(BlockRequest(1), flash, 512)).size(), 2u);
    const Actions &end = h.Tick(TimerId::Read);
    ASSERT_NE(SavedIn(end), nullptr);
    EXPECT_EQ(SavedIn(end)->image, flash);
}

TEST_F(Read, ReplyNobodyAskedForIsNotStored) {
    const Bytes flash = Flash(2048);
    h.Apply(h.Read(0x08005000, 512, 2));
    h.Chunk(kReadModeAck);
    // Reading, but the first tick (password, then request 0) has not run yet.
    const std::uint8_t otherHeader[6] = {0x0D, 0x0A, 0x02, 0x00, 0x00, 0x00};
    EXPECT_EQ(h.Chunk(BlockReply(otherHeader, flash.data(), 512)),
              (Actions{LogText::Line(">>重复的块回复，已丢弃")}));
    EXPECT_EQ(h.engine.readRecord().currBlock, 0);
}

TEST_F(Read, ReplyOfAnotherLengthDoesNotAdvance) {
    const Bytes flash = Flash(2048);
    h.Apply(h.Read(0x08005000, 512, 2));
    h.Chunk(kReadModeAck);
    h.Tick(TimerId::Read);
    Bytes shorter = BlockRequest(0);
    shorter.resize(6);
    shorter.insert(shorter.end(), flash.begin(), flash.begin() + 511);
    AppendCrc(shorter);
    const Actions &out = h.Chunk(shorter); // shown as a line of text, nothing stored
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::get<LogText>(out[0]).placement, LogText::Placement::NewLine);
    EXPECT_EQ(h.engine.readRecord().currBlock, 0);
}

TEST_F(Read, ARebootSentBeforeTheAcknowledgementDoesNotChangeTheReadBack) {
    h.Apply(h.Read(0x08005000, 256, 10));
    h.Apply(h.engine.restart("COM3"));
    h.Apply(h.engine.reset());
    h.Chunk(kReadModeAck);
    EXPECT_EQ(h.engine.readRecord().blockSize, 256);
    EXPECT_EQ(h.engine.readRecord().totalBlock, 40);
    EXPECT_EQ(h.engine.readRecord().startAddress, 0x08005000u);
    EXPECT_EQ(OnlyFrame(h.Tick(TimerId::Read)), kBlockRequest0);
}

TEST_F(Read, LateReadModeAckAfterTheEndStartsNothing) {
    const Bytes flash = Flash(1024);
    h.Apply(h.Read(0x08005000, 1024, 1));
    h.Chunk(kReadModeAck);
    EXPECT_EQ(RunToEnd(flash, 1024), flash);
    EXPECT_EQ(h.Chunk(kReadModeAck), (Actions{LogText::Line("")}));
    EXPECT_EQ(h.engine.readRecord().status, ReadStatus::BeforeRead);
    EXPECT_TRUE(h.Tick(TimerId::Read).empty());
    EXPECT_EQ(h.prompts, 1);
}

TEST_F(Read, ReplyAfterTheLastBlockIsDropped) {
    const Bytes flash = Flash(1024);
    h.Apply(h.Read(0x08005000, 1024, 1));
    h.Chunk(kReadModeAck);
    const Bytes request = OnlyFrame(h.Tick(TimerId::Read));
    h.Chunk(Answer(request, flash, 1024));
    EXPECT_TRUE(h.Chunk(Answer(request, flash, 1024)).empty());
    EXPECT_EQ(h.engine.readRecord().currBlock, 1);
}

TEST(FastRead, NextRequestAsSoonAsTheBlockIsStored) {
    Harness h(EngineOptions{true});
    h.answers = {"k7m2p9"};
    const Bytes flash = Flash(3072);
    h.Apply(h.engine.connect("COM3", 1024));
    h.Apply(h.Read(0x08005000, 1024, 3));
    // The acknowledgement asks for block 0 at once (the password was asked before).
    EXPECT_EQ(OnlyFrame(h.Chunk(kReadModeAck)), kBlockRequest0);
    EXPECT_EQ(h.prompts, 1);
    // Unanswered, the tick repeats it.
    EXPECT_EQ(OnlyFrame(h.Tick(TimerId::Read)), kBlockRequest0);
    const Actions &next = h.Chunk(Answer(BlockRequest(0), flash, 1024));
    EXPECT_EQ(OnlyFrame(next), kBlockRequest1);
    // Before a round trip is measured: twice the line time of the 8-byte request (1 ms) and
    // the 1032-byte reply (90 ms) at 115200 baud, and 20 ms.
    EXPECT_EQ(next.back(), Action(SetTimer{TimerId::Read, true, 202}));
    h.Chunk(Answer(BlockRequest(1), flash, 1024));
    const Actions &end = h.Chunk(Answer(BlockRequest(2), flash, 1024));
    ASSERT_NE(SavedIn(end), nullptr);
    EXPECT_EQ(SavedIn(end)->image, flash);
    EXPECT_EQ(FindReply(h.engine.receiverState(), flash.data(), 1032), std::nullopt);
}

// A late copy of the last reply holds the line while the next request waits for its answer:
// the repeat waits from the end of that copy. Sooner, it would be answered after the copy, and
// every block after it would be asked for twice.
TEST(FastRead, RepeatWaitsForALateCopyThatHeldTheLine) {
    Harness h(EngineOptions{true});
    h.tickAdvancesClock = false;
    h.answers = {"k7m2p9"};
    const Bytes flash = Flash(3072);
    const auto requestsForBlock1 = [&h] {
        // Block request: 8 bytes, the block number little-endian at offset 4.
        return std::count_if(h.sent.begin(), h.sent.end(), [](const Bytes &f) {
            return f.size() == 8 && f[4] == 1 && f[5] == 0;
        });
    };
    h.Apply(h.engine.connect("COM3", 1024));
    h.Apply(h.Read(0x08005000, 1024, 3));
    h.Chunk(kReadModeAck); // block 0 asked at 0 ms
    const Bytes reply0 = Answer(BlockRequest(0), flash, 1024);
    h.clockMs = 91; // 8 + 1032 bytes at 115200 baud
    h.Chunk(reply0);
    ASSERT_EQ(requestsForBlock1(), 1);
    h.clockMs = 181;
    h.Chunk(reply0); // the late copy, 90 ms on the line
    h.clockMs = 200; // 101 ms after the request: due, but for the copy
    h.Tick(TimerId::Read);
    EXPECT_EQ(requestsForBlock1(), 1);
    h.clockMs = 271;
    h.Chunk(Answer(BlockRequest(1), flash, 1024));
    EXPECT_EQ(h.engine.readRecord().currBlock, 2);
    EXPECT_EQ(requestsForBlock1(), 1);
}

// Once a round trip is measured, an unanswered request goes again after the time-out, and each
// further repeat waits twice as long, up to the 200 ms tick: a loaded bootloader answering every
// sending late is not buried under repeats whose answers then come one behind the other.
TEST(FastRead, RepeatsOfAnUnansweredRequestBackOffUpToTheTick) {
    Harness h(EngineOptions{true});
    h.tickAdvancesClock = false;
    h.answers = {"k7m2p9"};
    const Bytes flash = Flash(2048);
    h.Apply(h.engine.connect("COM3", 512));
    h.Apply(h.Read(0x08005000, 512, 2));
    h.Chunk(kReadModeAck); // block 0 asked at 0 ms
    h.clockMs = 50;
    // Round trip 50 ms; the request (1 ms) and the 520-byte reply (46 ms) on the line and
    // 10 ms: the shortest wait, 57 ms, is longer than 50 ms + 4 x 1.5 ms.
    const Actions &next = h.Chunk(Answer(BlockRequest(0), flash, 512));
    EXPECT_EQ(OnlyFrame(next), kBlockRequest1);
    EXPECT_EQ(next.back(), Action(SetTimer{TimerId::Read, true, 57}));
    const struct {
        std::int64_t atMs;
        int nextWaitMs;
    } repeats[] = {{107, 114}, {221, 200}, {421, 200}};
    for (const auto &r : repeats) {
        SCOPED_TRACE("repeat at " + std::to_string(r.atMs) + " ms");
        h.clockMs = r.atMs;
        const Actions &tick = h.Tick(TimerId::Read);
        EXPECT_EQ(OnlyFrame(tick), kBlockRequest1);
        EXPECT_EQ(tick.back(), Action(SetTimer{TimerId::Read, true, r.nextWaitMs}));
    }
}

TEST(FastRead, BlockReplyIsCompleteOnlyWhileReading) {
    Harness h(EngineOptions{true});
    h.answers = {"k7m2p9"};
    const Bytes flash = Flash(1024);
    const Bytes reply = BlockReply(BlockRequest(0).data(), flash.data(), 64);
    EXPECT_EQ(FindReply(h.engine.receiverState(), reply.data(), reply.size()), std::nullopt);
    h.Apply(h.engine.connect("COM3", 64));
    h.Apply(h.Read(0x08005000, 64, 1));
    h.Chunk(kReadModeAck);
    EXPECT_EQ(FindReply(h.engine.receiverState(), reply.data(), reply.size()), (ReplySpan{0, 72}));
    EXPECT_EQ(FindReply(h.engine.receiverState(), reply.data(), reply.size() - 1), std::nullopt);
}

// ---- Restart, Reset, Connect, pacing ----

TEST(Restart, RebootAt9600ThenBackAt115200) {
    Harness h;
    const Actions expected{OpenPort{"COM3", 9600},
                           LogText::Line(">>COM PORT: COM3, 9600, None,8,1"),
                           Wait{10},
                           SendFrame{kReboot},
                           Wait{10},
                           OpenPort{"COM3", 115200},
                           LogText::Line(">>COM PORT: COM3, 115200, None,8,1")};
    EXPECT_EQ(h.Apply(h.engine.restart(" COM3 ")), expected);
    EXPECT_EQ(h.opened, (std::vector<std::pair<std::string, std::uint32_t>>{{"COM3", 9600},
                                                                            {"COM3", 115200}}));
    EXPECT_TRUE(h.engine.restart("").empty());
}

TEST(Reset, SendsTheResetCommand) {
    Harness h;
    h.OpenPortQuietly();
    EXPECT_EQ(h.engine.reset(), (Actions{SendFrame{Literal({0x0D, 0x0A, 0x05, 0x08, 0, 0, 0, 0, 0,
                                                            0, 0, 0, 0, 0, 0x99, 0xAA})}}));
}

TEST(Connect, OpensAt115200AndLogsTheSettings) {
    Harness h;
    EXPECT_EQ(
        h.Apply(h.engine.connect("COM3", 512)),
        (Actions{OpenPort{"COM3", 115200}, LogText::Line(">>COM PORT: COM3, 115200, None,8,1")}));
    EXPECT_EQ(h.opened, (std::vector<std::pair<std::string, std::uint32_t>>{{"COM3", 115200}}));
    EXPECT_EQ(h.engine.timer(TimerId::Read).intervalMs, 200);
    EXPECT_TRUE(h.engine.connect("   ", 512).empty());
}

struct PacingCase {
    const char *name;
    std::optional<std::uint16_t> blockSize;
    int interval;
};

class ReadPacing : public testing::TestWithParam<PacingCase> {};

TEST_P(ReadPacing, FollowsTheBlockSize) {
    Harness h;
    h.Apply(h.engine.applyReadPacing(GetParam().blockSize));
    EXPECT_EQ(h.engine.timer(TimerId::Read).intervalMs, GetParam().interval);
}

INSTANTIATE_TEST_SUITE_P(Iap, ReadPacing,
                         testing::Values(PacingCase{"Block64", 64, 150},
                                         PacingCase{"Block128", 128, 150},
                                         PacingCase{"Block256", 256, 150},
                                         PacingCase{"Block512", 512, 200},
                                         PacingCase{"Block1024", 1024, 500},
                                         PacingCase{"NoneChosenKeeps220", std::nullopt, 220}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ReadPacingWhileRunning, RestartsTheRunningTimerAtOnce) {
    Harness h;
    h.answers = {"k7m2p9"};
    h.Apply(h.engine.connect("COM3", 1024));
    h.Apply(h.Read(0x08005000, 1024, 10));
    h.Chunk(kReadModeAck);
    EXPECT_EQ(h.engine.applyReadPacing(64), (Actions{SetTimer{TimerId::Read, true, 150}}));
}

} // namespace

namespace {

using namespace iaptest;

// The password dialog runs a nested event loop: timer ticks and chunks arrive while it is open.
// Nothing was asked of the bootloader yet, so a read-mode acknowledgement starts nothing.
TEST(PasswordPrompt, TicksDuringThePromptAreIgnoredAndChunksHandled) {
    Harness h;
    std::vector<Actions> duringPrompt;
    h.OpenPortQuietly();
    IapEngine &e = h.engine;
    ASSERT_EQ(e.read(0x08005000, 512, 1, true), (Actions{AskPassword{}}));
    duringPrompt.push_back(e.tick(TimerId::Read, Micros{220'000}));
    duringPrompt.push_back(e.onChunk(kReadModeAck, Micros{300'000}));
    const Actions out = e.passwordEntered(true, Micros{600'000});
    ASSERT_EQ(duringPrompt.size(), 2u);
    EXPECT_TRUE(duringPrompt[0].empty());
    EXPECT_EQ(duringPrompt[1], (Actions{LogText::Line("")}));
    EXPECT_EQ(e.readRecord().status, ReadStatus::BeforeRead);
    // Read mode, for 1 KB: two blocks of 512 bytes at 0x08005000.
    EXPECT_EQ(out.back(),
              Action(SendFrame{Literal({0x0D, 0x0A, 0x02, 0x08, 0x00, 0x50, 0x00, 0x08, 0x00, 0x02,
                                        0x02, 0x00, 0x00, 0x00, 0x61, 0xDA})}));
}

// The prompt holds back the reader only: a write in progress goes on sending its blocks.
TEST(PasswordPrompt, WriteTicksGoOnDuringThePrompt) {
    Harness h;
    h.files["fw.bin"] = Bytes(1024, 0x5A);
    std::vector<Actions> duringPrompt;
    h.OpenPortQuietly();
    IapEngine &e = h.engine;
    e.writeApp(h.Image("fw.bin"), 0x08005000, 512);
    e.onChunk(Literal({0x0D, 0x0A, 0x01, 0x01, 0xE2, 0xDA}), Micros{0}); // write mode
    ASSERT_EQ(e.read(0x08005000, 512, 1, true).back(), Action(AskPassword{}));
    duringPrompt.push_back(e.tick(TimerId::Write, Micros{300'000}));
    duringPrompt.push_back(e.tick(TimerId::Read, Micros{440'000}));
    e.passwordEntered(true, Micros{500'000});
    ASSERT_EQ(duringPrompt.size(), 2u);
    const auto *frame =
        duringPrompt[0].empty() ? nullptr : std::get_if<SendFrame>(&duringPrompt[0].back());
    ASSERT_NE(frame, nullptr);
    EXPECT_GT(frame->frame.size(), 512u); // block 0 with its 512 bytes
    EXPECT_TRUE(duringPrompt[1].empty());
}

// Read's first step stops a running read-back: no more requests, back before the read.
TEST(StopReadBack, StopsARunningReadBack) {
    Harness h;
    h.answers = {"k7m2p9"};
    h.Apply(h.engine.connect("COM3", 512));
    h.Apply(h.Read(0x08005000, 512, 10));
    h.Chunk(Literal({0x0D, 0x0A, 0x02, 0x02, 0xA2, 0x2B}));
    h.Tick(TimerId::Read);
    ASSERT_EQ(h.engine.readRecord().status, ReadStatus::Reading);
    const Actions out = h.Apply(h.engine.stopReadBack());
    EXPECT_EQ(h.engine.readRecord().status, ReadStatus::BeforeRead);
    EXPECT_EQ(h.engine.readRecord().currBlock, 0);
    EXPECT_FALSE(h.engine.timer(TimerId::Read).enabled);
    const std::size_t sent = h.sent.size();
    h.Tick(TimerId::Read);
    EXPECT_EQ(h.sent.size(), sent);
}

} // namespace
