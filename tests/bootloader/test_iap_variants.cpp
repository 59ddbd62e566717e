// Every bootloader the protocol allows x line faults x pace, write and read-back, in virtual
// time. Each read-back ends with the exact image, or - where replies carry no block number and
// the line repeats or delays them - with an error and nothing saved. Never a wrong image.
#include "virtual_line.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using namespace iaptest;

// Requests for blocks 0 and 1: the block number low byte first, then the CRC.
const Bytes kBlockRequest0 = Literal({0x0D, 0x0A, 0x02, 0x02, 0x00, 0x00, 0x39, 0x7F});
const Bytes kBlockRequest1 = Literal({0x0D, 0x0A, 0x02, 0x02, 0x01, 0x00, 0x38, 0xEF});

struct Variant {
    const char *name;
    ReplyHeader header;
    long replyDelayMs; // slower than the 200 ms tick: requests go out twice
    // Sent in one chunk with each reply: before it (a batching adapter) and behind it (the
    // bootloader's progress mark right behind the reply).
    const char *leader = "";
    const char *trailer = "";
};

struct Fault {
    const char *name;
    LineFaults faults;
    bool repeatsAnswers; // an answer may come twice or after the next request
};

const Variant kVariants[] = {
    {"Echo", ReplyHeader::Echo, 0},
    {"Echo250", ReplyHeader::Echo, 250},
    {"Echo400", ReplyHeader::Echo, 400},
    {"AA55", ReplyHeader::AA55, 0},
    {"AA55x250", ReplyHeader::AA55, 250},
    {"AA55x400", ReplyHeader::AA55, 400},
    {"ZeroBlock", ReplyHeader::ZeroBlock, 0},
    {"ZeroBlock250", ReplyHeader::ZeroBlock, 250},
    {"ZeroBlock400", ReplyHeader::ZeroBlock, 400},
    {"EchoThenDot", ReplyHeader::Echo, 0, "", "."},
    {"AA55ThenPlus", ReplyHeader::AA55, 0, "", "+"},
    {"ZeroBlock250ThenLineEnd", ReplyHeader::ZeroBlock, 250, "", "\r\n"},
    {"TextThenEchoThenDot", ReplyHeader::Echo, 0, "OK\r\n", "."},
};

const Fault kFaults[] = {
    {"Clean", {}, false},
    {"Drop20", {20, 0, 0, 0, 0}, false},
    {"Duplicate20", {0, 0, 20, 0, 0}, true},
    {"Late20", {0, 0, 0, 0, 20}, true},
    {"LateDuplicate20", {0, 0, 0, 0, 0, 20}, true},
    {"LateDuplicate50", {0, 0, 0, 0, 0, 50}, true},
};

Bytes Text(const char *text) {
    return Bytes(text, text + std::strlen(text));
}

using MatrixCase = std::tuple<Variant, Fault, bool>;

class Matrix : public testing::TestWithParam<MatrixCase> {};

void RunOnce(const Variant &variant, const Fault &fault, bool fast, unsigned seed);
int failures = 0; // read-backs of the current case that ended with an error

Bytes Image() {
    Bytes image(10000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 31 + i / 512);
    return image;
}

TEST_P(Matrix, WriteAndReadBackEndExact) {
    const auto &[variant, fault, fast] = GetParam();
    failures = 0;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RunOnce(variant, fault, fast, seed);
    }
    if (failures > 0)
        std::printf("%d of 8 read-backs ended with an error\n", failures);
}

void RunOnce(const Variant &variant, const Fault &fault, bool fast, unsigned seed) {
    Harness h(EngineOptions{fast});
    h.files["fw.bin"] = Image();
    h.answers = {"k7m2p9", "k7m2p9"};
    VirtualLine line(h, fault.faults, seed, variant.replyDelayMs);
    line.bootloader.header = variant.header;
    line.bootloader.leader = Text(variant.leader);
    line.bootloader.trailer = Text(variant.trailer);

    line.perform(h.engine.connect("COM3", 512));
    line.perform(h.engine.writeApp(h.Image("fw.bin"), 0x08005000, 512));
    ASSERT_TRUE(line.runUntil([&] { return h.engine.writeFinished(); }))
        << "write stalled at block " << h.engine.writeRecord().currBlock;
    Bytes padded = Image();
    padded.resize(10240, 0xFF);
    ASSERT_EQ(Bytes(line.bootloader.flash.begin(), line.bootloader.flash.begin() + 10240), padded);

    // Two read-backs, as --verify does.
    for (int read = 0; read < 2; ++read) {
        line.perform(h.Read(0x08005000, 512, 10));
        const std::size_t before = line.saved.size() + line.failed.size();
        ASSERT_TRUE(line.runUntil([&] { return line.saved.size() + line.failed.size() > before; }))
            << "read-back " << read << " stalled at block " << h.engine.readRecord().currBlock;
    }
    // Exact or an error, never a different file.
    for (const Bytes &image : line.saved)
        EXPECT_EQ(image, padded) << "a wrong image saved";
    const bool told = variant.header == ReplyHeader::Echo;
    // While the echo tells every reply apart, nothing is read twice.
    const auto &lines = h.log.lines();
    const bool echoKept = std::none_of(lines.begin(), lines.end(), [](const std::string &l) {
        return l.find("不回显") != std::string::npos;
    });
    if (told && echoKept) {
        for (const std::string &l : lines)
            EXPECT_EQ(l.find("重读"), std::string::npos) << l;
    }
    if (told || !fault.repeatsAnswers) {
        EXPECT_EQ(line.saved.size(), 2u) << (line.failed.empty() ? "" : line.failed.front());
    }
    failures += static_cast<int>(line.failed.size());
}

INSTANTIATE_TEST_SUITE_P(Iap, Matrix,
                         testing::Combine(testing::ValuesIn(kVariants), testing::ValuesIn(kFaults),
                                          testing::Bool()),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name +
                                    (std::get<2>(info.param) ? "_Fast" : "_Paced");
                         });

// Write, then verify, on every bootloader variant at both paces, with late copies of replies
// too: equal when the flash holds the image; a flash byte changed after the write is found,
// with its block and offset - or the verification ends with an error, never "equal".
class WriteVerify : public testing::TestWithParam<std::tuple<Variant, bool>> {};

TEST_P(WriteVerify, EqualOrTheFirstDifferenceNeverAWrongEqual) {
    const auto &[variant, fast] = GetParam();
    for (const bool badCell : {false, true}) {
        SCOPED_TRACE(badCell ? "bad cell" : "good flash");
        Harness h(EngineOptions{fast});
        h.files["fw.bin"] = Image();
        VirtualLine line(h, LineFaults{0, 0, 0, 0, 0, 20}, 3, variant.replyDelayMs);
        line.bootloader.header = variant.header;
        line.bootloader.leader = Text(variant.leader);
        line.bootloader.trailer = Text(variant.trailer);
        line.perform(h.engine.connect("COM3", 512));
        line.perform(h.engine.writeApp(h.Image("fw.bin"), 0x08005000, 512, true));
        ASSERT_TRUE(line.runUntil([&] { return h.engine.writeFinished(); }));
        if (badCell)
            line.bootloader.flash[0x1203] ^= 0x01; // block 9 of 512 bytes
        ASSERT_TRUE(line.runUntil([&] { return !line.verified.empty() || !line.failed.empty(); }))
            << "verification stalled";
        EXPECT_EQ(h.prompts, 0) << "no password for the verification";
        EXPECT_TRUE(line.saved.empty());
        if (line.verified.empty())
            continue; // ended with an error naming a block that kept differing
        const Bytes reboot{0x0D, 0x0A, 0x04, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x64, 0x69};
        if (badCell) {
            // Byte 3 of block 9: flash address 0x08005000 + 9 x 512 + 3. The module is not
            // restarted into the image that failed: the last frame is the last block request.
            EXPECT_EQ(line.verified[0],
                      (WriteVerified{false, 9, 0x3, 0x08006203,
                                     "校验失败: 第 9 块 (块尺寸 512 字节, 块内偏移 0x3, 闪存地址 "
                                     "0x08006203) 与写入的映像不同。模块停在引导程序中, "
                                     "请重新写入。"}));
            EXPECT_NE(h.sent.back(), reboot);
        } else {
            EXPECT_EQ(line.verified[0], (WriteVerified{true, 0, 0, 0, {}}));
            EXPECT_EQ(h.sent.back(), reboot);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Iap, WriteVerify,
                         testing::Combine(testing::ValuesIn(kVariants), testing::Bool()),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_Fast" : "_Paced");
                         });

// Text in the same read as a reply - before it (an adapter that batches bytes) or right behind
// it (the bootloader's progress mark) - does what it does in a read of its own: the same frames
// go out and the log shows the same lines, at both paces, writing and reading back.
TEST(Stream, TextInTheSameReadAsAReplyDoesAsInAReadOfItsOwn) {
    struct Case {
        const char *name;
        const char *leader;
        const char *trailer;
    };
    const Case cases[] = {{"dot behind", "", "."},
                          {"plus behind", "", "+"},
                          {"line end behind", "", "\r\n"},
                          {"text before", "OK\r\n", ""},
                          {"text before, dot behind", "Boot\r\n", "."}};
    for (const Case &c : cases) {
        for (const bool fast : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fast ? ", fast" : ", paced"));
            std::vector<Bytes> sent[2];
            std::vector<std::string> logs[2];
            for (const bool apart : {true, false}) {
                Harness h(EngineOptions{fast});
                h.files["fw.bin"] = Image();
                h.answers = {"k7m2p9"};
                VirtualLine line(h, {}, 1);
                line.bootloader.leader = Text(c.leader);
                line.bootloader.trailer = Text(c.trailer);
                line.textInChunksOfItsOwn = apart;
                line.perform(h.engine.connect("COM3", 512));
                line.perform(h.engine.writeApp(h.Image("fw.bin"), 0x08005000, 512));
                const auto nothingLeft = [] { return false; }; // runs until all has arrived
                ASSERT_TRUE(line.runUntil([&] { return h.engine.writeFinished(); }))
                    << "write stalled at block " << h.engine.writeRecord().currBlock;
                line.runUntil(nothingLeft);
                line.perform(h.Read(0x08005000, 512, 10));
                ASSERT_TRUE(line.runUntil([&] { return !line.saved.empty(); }))
                    << "read-back stalled at block " << h.engine.readRecord().currBlock;
                line.runUntil(nothingLeft);
                sent[apart] = h.sent;
                logs[apart] = h.log.lines();
            }
            EXPECT_EQ(sent[false], sent[true]);
            EXPECT_EQ(logs[false], logs[true]);
        }
    }
}

// The quiet time: a bootloader without block numbers, answering in 250 ms to requests sent
// every 200 ms. The second answer to a repeated request is dropped, and the next request
// waits until it has come.
TEST(QuietTime, SecondAnswerToARepeatedRequestIsDropped) {
    Harness h;
    h.tickAdvancesClock = false;
    h.answers = {"k7m2p9"};
    h.Apply(h.engine.connect("COM3", 512));
    h.Apply(h.Read(0x08005000, 512, 1));
    h.Chunk(Literal({0x0D, 0x0A, 0x02, 0x02, 0xA2, 0x2B}));
    const std::uint8_t aa55[6] = {0xAA, 0x55, 0, 0, 0, 0};
    const Bytes block0(512, 0x10), block1(512, 0x20);

    h.clockMs = 200;
    EXPECT_EQ(h.Tick(TimerId::Read).back(), Action(SendFrame{kBlockRequest0}));
    h.clockMs = 400;
    EXPECT_EQ(h.Tick(TimerId::Read).back(), Action(SendFrame{kBlockRequest0})); // asked twice
    h.clockMs = 450; // the first answer, 250 ms after the first request
    h.Chunk(BlockReply(aa55, block0.data(), 512));
    EXPECT_EQ(h.engine.readRecord().currBlock, 1);
    h.clockMs = 600; // quiet: the slowest answer (250 ms) after 450
    EXPECT_TRUE(h.Tick(TimerId::Read).empty());
    h.clockMs = 650; // the answer to the repeat
    EXPECT_EQ(h.Chunk(BlockReply(aa55, block0.data(), 512)),
              (Actions{LogText::Line(">>重复的块回复，已丢弃")}));
    h.clockMs = 800; // still quiet
    EXPECT_TRUE(h.Tick(TimerId::Read).empty());
    h.clockMs = 1000;
    EXPECT_EQ(h.Tick(TimerId::Read).back(), Action(SendFrame{kBlockRequest1}));
    h.clockMs = 1200; // not yet overdue by 250 ms: no repeat
    EXPECT_TRUE(h.Tick(TimerId::Read).empty());
    h.clockMs = 1250;
    h.Chunk(BlockReply(aa55, block1.data(), 512));
    // A request went out twice without a block number to tell its answers apart: both blocks
    // are read again, backwards and with a quiet time after each, and compared.
    h.clockMs = 1600;
    h.Tick(TimerId::Read);
    EXPECT_EQ(h.log.lines().end()[-2],
              ">>块回复不带块号, 读回中有重发或重复的回复: 重读 2 块比对 (第 2 遍)");
    // Late copies of the first pass's replies may still come: 500 ms of quiet first.
    h.clockMs = 1800;
    EXPECT_TRUE(h.Tick(TimerId::Read).empty());
    h.clockMs = 2100;
    EXPECT_EQ(h.Tick(TimerId::Read).back(), Action(SendFrame{kBlockRequest1}));
    h.clockMs = 2350;
    h.Chunk(BlockReply(aa55, block1.data(), 512));
    h.clockMs = 2900;
    EXPECT_EQ(h.Tick(TimerId::Read).back(), Action(SendFrame{kBlockRequest0}));
    h.clockMs = 3150;
    h.Chunk(BlockReply(aa55, block0.data(), 512));
    h.clockMs = 3700;
    const Actions &end = h.Tick(TimerId::Read);
    ASSERT_FALSE(end.empty());
    const auto *saved = std::get_if<SaveReadBack>(&end.back());
    ASSERT_NE(saved, nullptr);
    Bytes expected = block0;
    expected.insert(expected.end(), block1.begin(), block1.end());
    EXPECT_EQ(saved->image, expected);
}

// A fixed header that looks like an echo of block 0's request gives way at block 1.
TEST(EchoRule, FixedHeaderLikeBlockZerosGivesWay) {
    Harness h;
    h.tickAdvancesClock = false;
    h.answers = {"k7m2p9"};
    h.Apply(h.engine.connect("COM3", 512));
    h.Apply(h.Read(0x08005000, 512, 1));
    h.Chunk(Literal({0x0D, 0x0A, 0x02, 0x02, 0xA2, 0x2B}));
    const std::uint8_t zero[6] = {0x0D, 0x0A, 0x02, 0x02, 0x00, 0x00};
    const Bytes block0(512, 0x10), block1(512, 0x20);
    h.clockMs = 200;
    h.Tick(TimerId::Read);
    h.clockMs = 250;
    h.Chunk(BlockReply(zero, block0.data(), 512));
    EXPECT_EQ(h.engine.headerRule(), HeaderRule::Echo);
    h.clockMs = 400;
    EXPECT_EQ(h.Tick(TimerId::Read).back(), Action(SendFrame{kBlockRequest1}));
    h.clockMs = 450;
    EXPECT_EQ(h.Chunk(BlockReply(zero, block1.data(), 512)),
              (Actions{LogText::Line(">>块回复的头部不是第 1 块的请求，已丢弃")}));
    h.clockMs = 600;
    EXPECT_EQ(h.Tick(TimerId::Read).back(), Action(SendFrame{kBlockRequest1}));
    h.clockMs = 650;
    h.Chunk(BlockReply(zero, block1.data(), 512));
    EXPECT_EQ(h.engine.headerRule(), HeaderRule::NoEcho);
    EXPECT_EQ(h.engine.readRecord().currBlock, 2);
    EXPECT_EQ(Bytes(h.engine.readRecord().image.begin() + 512, h.engine.readRecord().image.end()),
              block1);
}

} // namespace
