// WriteAPP and WriteBL, tick by tick.
#include "engine_harness.h"

#include <gtest/gtest.h>

namespace {

using namespace iaptest;

// The chunk the tests feed in as the bootloader's answer to the write-mode request. Until it
// arrives, the Write timer does not run and no block goes out.
const Bytes kWriteModeAck = Literal({0x0D, 0x0A, 0x01, 0x01, 0xE2, 0xDA});

// Gives the reply for one block number a short name inside the tests.
Bytes Ack(std::uint16_t block) {
    return BlockAck(block);
}

// Makes data that is neither uniform nor 0xFF: byte i is (i * 7 + 3) mod 256, so bytes 0, 1 and 2
// are 3, 10 and 17. This lets the padding and each block's offset be told apart.
Bytes Pattern(std::size_t size) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return b;
}

// Connects to COM3 with 512-byte blocks before each test, so every writeApp here starts from a
// connected engine.
class Write : public testing::Test {
  protected:
    Harness h;
    void SetUp() override { h.Apply(h.engine.connect("COM3", 512)); }
};

// 12345 bytes round up to 13 KB, which is 13312 bytes. At 512 bytes a block that makes 26 blocks,
// and the progress range runs 0..25, one less than totalBlock.
TEST_F(Write, PadsToWholeKbAndAnnouncesTheBlocks) {
    h.files["fw.bin"] = Pattern(12345);
    // writeApp only announces the transfer: log lines, the progress range and one 16-byte
    // write-mode request. No block goes out until the acknowledgement comes.
    const Actions &out = h.Apply(h.engine.writeApp(h.Image("fw.bin"), 0x08005000, 512));
    const Actions expected{
        LogText::Line(">>fw.bin"),
        LogText::Line(">>File size :13KB"),
        SetProgressRange{0, 25},
        SetProgressPosition{0},
        SendFrame{Literal({0x0D, 0x0A, 0x01, 0x08, 0x00, 0x50, 0x00, 0x08, 0x00, 0x02, 0x1A, 0x00,
                           0x00, 0x00, 0x63, 0x7E})},
    };
    EXPECT_EQ(out, expected);
    const WriteRecord &w = h.engine.writeRecord();
    EXPECT_EQ(w.imageFileSize, 13312);
    ASSERT_EQ(w.image.size(), 13312u);
    EXPECT_EQ(w.totalBlock, 26);
    // The padded image keeps the file's bytes first. The remaining 13312 - 12345 = 967 bytes must
    // all be 0xFF.
    EXPECT_EQ(Bytes(w.image.begin(), w.image.begin() + 12345), Pattern(12345));
    EXPECT_TRUE(std::all_of(w.image.begin() + 12345, w.image.end(),
                            [](std::uint8_t b) { return b == 0xFF; }));
}

TEST_F(Write, WholeTransferTickByTick) {
    h.files["fw.bin"] = Pattern(12345);
    h.Apply(h.engine.writeApp(h.Image("fw.bin"), 0x08005000, 512));

    // Before the write-mode acknowledgement the writer is idle.
    EXPECT_TRUE(h.Tick(TimerId::Write).empty());

    // The write-mode acknowledgement shows the progress bar and starts the Write timer at 200 ms.
    // Only from then on do ticks send blocks.
    const Actions start{LogText::Line(">>Already in Write Mode,Waitting Command..."),
                        LogText::Line(""),
                        LogText::Line(""),
                        ShowProgress{true},
                        SetTimer{TimerId::Write, true, 200},
                        LogText::Line("")};
    EXPECT_EQ(h.Chunk(kWriteModeAck), start);

    // A copy of the padded image, used as the reference for each block's data.
    const Bytes image = h.engine.writeRecord().image;
    for (std::uint16_t block = 0; block < 26; ++block) {
        // Unanswered, the same block goes out on every tick.
        for (int repeat = 0; repeat < 2; ++repeat) {
            const Actions &tick = h.Tick(TimerId::Write);
            ASSERT_EQ(tick.size(), 1u);
            const Bytes &frame = std::get<SendFrame>(tick[0]).frame;
            // A frame is 521 bytes, that is 512 bytes of data plus 9 bytes of framing. The data
            // sits at offsets 7..518, the block number is split low byte at 5 and high byte at 6,
            // and two bytes follow the data.
            ASSERT_EQ(frame.size(), 521u);
            // For example, block 25 gives frame[5] == 25 and frame[6] == 0.
            EXPECT_EQ(frame[5], block & 0xFF);
            EXPECT_EQ(frame[6], block >> 8);
            EXPECT_EQ(Bytes(frame.begin() + 7, frame.begin() + 519),
                      Bytes(image.begin() + block * 512, image.begin() + block * 512 + 512));
        }
        // Each acknowledgement moves the progress bar to the confirmed block's number and appends
        // one '*' to the current log line.
        const Actions &confirmed = h.Chunk(Ack(block));
        // Blocks 0..24 only advance. The acknowledgement of block 25, the last, also stops the
        // timer, logs completion, sends a 16-byte frame and hides the progress bar.
        if (block < 25) {
            EXPECT_EQ(confirmed, (Actions{SetProgressPosition{block}, LogText::Append("*")}));
        } else {
            const Actions finish{SetProgressPosition{25}, SetTimer{TimerId::Write, false, 200},
                                 LogText::Line(">>下载完成,正在重启..."),
                                 SendFrame{Literal({0x0D, 0x0A, 0x05, 0x08, 0, 0, 0, 0, 0, 0, 0, 0,
                                                    0, 0, 0x99, 0xAA})},
                                 ShowProgress{false}};
            EXPECT_EQ(confirmed, finish);
        }
    }
    EXPECT_TRUE(h.engine.writeFinished());
    EXPECT_TRUE(h.Tick(TimerId::Write).empty());
    // The completion line follows a single line of 25 stars, one for each of blocks 0..24. The
    // last block logs the completion line instead of a star.
    EXPECT_EQ(h.log.lines().back(), ">>下载完成,正在重启...");
    EXPECT_EQ(h.log.lines()[h.log.lines().size() - 2], std::string(25, '*'));
}

// 4096 bytes make 8 blocks of 512. After acknowledgements for blocks 0 and 1, the block waiting to
// be confirmed is 2.
TEST_F(Write, AckForAnEarlierBlockNeverAdvances) {
    h.files["fw.bin"] = Pattern(4096);
    h.Apply(h.engine.writeApp(h.Image("fw.bin"), 0x08005000, 512));
    h.Chunk(kWriteModeAck);
    h.Chunk(Ack(0));
    h.Chunk(Ack(1));
    EXPECT_EQ(h.engine.writeRecord().currBlock, 2);

    // A duplicate and a late acknowledgement: ignored, shown as empty lines.
    EXPECT_EQ(h.Chunk(Ack(1)), (Actions{LogText::Line("")}));
    EXPECT_EQ(h.Chunk(Ack(0)), (Actions{LogText::Line("")}));
    // One for a block not yet sent does not advance either.
    EXPECT_EQ(h.Chunk(Ack(3)), (Actions{LogText::Line("")}));
    // currBlock is still 2 after the three ignored acknowledgements.
    EXPECT_EQ(h.engine.writeRecord().currBlock, 2);
    const Actions &tick = h.Tick(TimerId::Write);
    ASSERT_EQ(tick.size(), 1u);
    // The next tick still sends block 2, so ignored acknowledgements change nothing.
    EXPECT_EQ(std::get<SendFrame>(tick[0]).frame[5], 2);
}

// A file name of blanks only shows a message and leaves the running write alone. The status stays
// Writing and the tick still sends a block.
TEST_F(Write, BlankFileBoxLeavesARunningWriteAlone) {
    h.files["fw.bin"] = Pattern(2048);
    h.Apply(h.engine.writeApp(h.Image("fw.bin"), 0x08005000, 512));
    h.Chunk(kWriteModeAck);
    EXPECT_EQ(h.Apply(h.engine.writeApp(h.Image("   "), 0x08005000, 512)),
              (Actions{ShowMessage{"请选择程序文件!"}}));
    EXPECT_EQ(h.engine.writeRecord().status, WriteStatus::Writing);
    EXPECT_EQ(h.Tick(TimerId::Write).size(), 1u);
}

// In contrast, an empty file that opens is a file error. It resets the status to BeforeWrite, so
// the following tick sends nothing.
TEST_F(Write, EmptyFileStopsARunningWrite) {
    h.files["fw.bin"] = Pattern(2048);
    h.files["empty.bin"] = Bytes{};
    h.Apply(h.engine.writeApp(h.Image("fw.bin"), 0x08005000, 512));
    h.Chunk(kWriteModeAck);
    EXPECT_EQ(h.Apply(h.engine.writeApp(h.Image("empty.bin"), 0x08005000, 512)),
              (Actions{ShowMessage{"文件错误!"}}));
    EXPECT_EQ(h.engine.writeRecord().status, WriteStatus::BeforeWrite);
    EXPECT_TRUE(h.Tick(TimerId::Write).empty());
}

// The count of sent frames is taken before the call, so a missing file is shown to add no frame.
// The message text is the read error as it stands.
TEST_F(Write, UnreadableFileEndsTheActionWithItsErrorAndSendsNothing) {
    const std::size_t before = h.sent.size();
    EXPECT_EQ(h.Apply(h.engine.writeApp(h.Image("missing.bin"), 0x08005000, 512)),
              (Actions{ShowMessage{"cannot open missing.bin"}}));
    EXPECT_EQ(h.sent.size(), before);
    EXPECT_EQ(h.engine.writeRecord().status, WriteStatus::BeforeWrite);
}

// 65536 * 64 + 1 = 4194305 bytes round up to 4195328 bytes. At 64 bytes a block that is 65552
// blocks, more than 65536, so the call is refused with a single message.
TEST_F(Write, MoreBlocksThanABlockNumberCountsIsRefused) {
    h.files["huge.bin"] = Bytes(65536 * 64 + 1, 0x00);
    const Actions &out = h.Apply(h.engine.writeApp(h.Image("huge.bin"), 0x08005000, 64));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ShowMessage>(out[0]));
    // Nothing was sent, not even the write-mode request.
    EXPECT_TRUE(h.sent.empty());
}

// 100 is not an accepted block size. The engine throws invalid_argument instead of returning an
// action.
TEST_F(Write, BlockSizeOutsideTheListIsAProgrammingError) {
    h.files["fw.bin"] = Pattern(1024);
    EXPECT_THROW(h.engine.writeApp(h.Image("fw.bin"), 0x08005000, 100), std::invalid_argument);
}

// ---- WriteBL ----

struct BootloaderSizeCase {
    // Becomes the suffix of each instantiated test's name.
    const char *name;
    std::size_t size;
    // Whether a bootloader image of this size is expected to be taken.
    bool accepted;
};

class BootloaderSize : public testing::TestWithParam<BootloaderSizeCase> {};

// The port text " COM3 " is trimmed to "COM3" and reopened at 9600 baud with the block size forced
// to 128. 20480 / 128 gives 160 blocks.
TEST_P(BootloaderSize, TwentyKbAtMost) {
    Harness h;
    h.files["bl.bin"] = Pattern(GetParam().size);
    const Actions &out = h.Apply(h.engine.writeBootloader(" COM3 ", h.Image("bl.bin"), 0x08005000));
    // At least the open, the block-size choice, the port log line and one final action.
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(h.opened.back(), (std::pair<std::string, std::uint32_t>{"COM3", 9600}));
    EXPECT_EQ(out[0], Action(OpenPort{"COM3", 9600}));
    EXPECT_EQ(out[1], Action(SelectBlockSize{128}));
    EXPECT_EQ(out[2], Action(LogText::Line(">>COM PORT: COM3, 9600, None,8,1")));
    if (GetParam().accepted) {
        EXPECT_EQ(out.back(),
                  Action(SendFrame{Literal({0x0D, 0x0A, 0x01, 0x08, 0x00, 0x50, 0x00, 0x08, 0x80,
                                            0x00, 0xA0, 0x00, 0x00, 0x00, 0x20, 0x66})}));
        EXPECT_EQ(h.engine.writeRecord().totalBlock, 160);
    } else {
        EXPECT_EQ(out.back(), Action(ShowMessage{"BL文件大小错误!"}));
        EXPECT_TRUE(h.sent.empty());
    }
}

// The lambda names each case after its name field, so the cases read as Exactly20480 and
// OneByteMore20481.
INSTANTIATE_TEST_SUITE_P(Iap, BootloaderSize,
                         testing::Values(BootloaderSizeCase{"Exactly20480", 20480, true},
                                         BootloaderSizeCase{"OneByteMore20481", 20481, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The port is reopened before the file is read, so a read failure still leaves the engine at 9600
// baud.
TEST(WriteBootloader, UnreadableFileStillSwitchesThePortTo9600) {
    Harness h;
    const Actions &out =
        h.Apply(h.engine.writeBootloader("COM3", h.Image("missing.bin"), 0x08005000));
    EXPECT_EQ(h.opened.back(), (std::pair<std::string, std::uint32_t>{"COM3", 9600}));
    EXPECT_EQ(out.back(), Action(ShowMessage{"cannot open missing.bin"}));
    EXPECT_EQ(h.engine.baud(), 9600u);
}

// A blank port text returns no actions and does not set the bootloader flag.
TEST(WriteBootloader, EmptyPortTextDoesNothing) {
    Harness h;
    h.files["bl.bin"] = Pattern(1024);
    EXPECT_TRUE(h.engine.writeBootloader("  ", h.Image("bl.bin"), 0x08005000).empty());
    EXPECT_FALSE(h.engine.bootloaderWriteFlag());
}

// While the bootloader flag is set, the 20 KB bootloader limit also applies to writeApp, and a 21
// KB app is refused. connect keeps the flag; only disconnect clears it.
TEST(WriteBootloader, FlagLimitsWriteAppUntilDisconnect) {
    Harness h;
    h.files["bl.bin"] = Pattern(2048);
    h.files["app.bin"] = Pattern(21 * 1024);
    h.Apply(h.engine.connect("COM3", 512));
    h.Apply(h.engine.writeBootloader("COM3", h.Image("bl.bin"), 0x08005000));
    EXPECT_TRUE(h.engine.bootloaderWriteFlag());

    // Neither completed nor disconnected: WriteAPP is held to 20 KB too; Connect keeps the flag.
    EXPECT_EQ(h.Apply(h.engine.writeApp(h.Image("app.bin"), 0x08005000, 512)),
              (Actions{ShowMessage{"BL文件大小错误!"}}));
    h.Apply(h.engine.connect("COM3", 512));
    EXPECT_EQ(h.Apply(h.engine.writeApp(h.Image("app.bin"), 0x08005000, 512)),
              (Actions{ShowMessage{"BL文件大小错误!"}}));

    EXPECT_EQ(h.Apply(h.engine.disconnect()), (Actions{ClosePort{}}));
    EXPECT_FALSE(h.engine.bootloaderWriteFlag());
    h.Apply(h.engine.connect("COM3", 512)); // disconnect closed the port
    // After disconnect and reconnect, writeApp ends with the 16-byte write-mode request, so the 21
    // KB app is accepted.
    EXPECT_EQ(
        std::get<SendFrame>(h.Apply(h.engine.writeApp(h.Image("app.bin"), 0x08005000, 512)).back())
            .frame.size(),
        16u);
}

// 300 bytes round up to 1 KB, which is 8 blocks of 128. Connecting with 1024-byte blocks sets the
// Read timer to 500 ms.
TEST(WriteBootloader, CompletionSwitchesBackTo115200AndClearsTheFlag) {
    Harness h;
    h.files["bl.bin"] = Pattern(300); // 1 KB: 8 blocks of 128
    h.files["app.bin"] = Pattern(21 * 1024);
    h.Apply(h.engine.connect("COM3", 1024));
    EXPECT_EQ(h.engine.timer(TimerId::Read).intervalMs, 500);
    h.Apply(h.engine.writeBootloader("COM3", h.Image("bl.bin"), 0x08005000));

    // During a bootloader write the Write timer runs at 400 ms instead of 200 ms.
    EXPECT_EQ(h.Chunk(kWriteModeAck)[4], Action(SetTimer{TimerId::Write, true, 400}));
    for (std::uint16_t block = 0; block < 7; ++block) {
        const Actions &tick = h.Tick(TimerId::Write);
        ASSERT_EQ(tick.size(), 1u);
        // 137 = 128 bytes of data plus 9 bytes of framing.
        EXPECT_EQ(std::get<SendFrame>(tick[0]).frame.size(), 137u);
        h.Chunk(Ack(block));
        EXPECT_TRUE(h.engine.bootloaderWriteFlag());
    }
    // This tick sends block 7, the last one.
    h.Tick(TimerId::Write);
    const Actions finish{SetProgressPosition{7},
                         SetTimer{TimerId::Write, false, 400},
                         LogText::Line(">>下载完成,正在重启..."),
                         SendFrame{ResetCommand()},
                         OpenPort{"COM3", 115200},
                         SelectBlockSize{512},
                         ShowProgress{false}};
    // The last acknowledgement reopens COM3 at 115200 and selects 512-byte blocks again, besides
    // the normal completion actions.
    EXPECT_EQ(h.Chunk(Ack(7)), finish);
    EXPECT_FALSE(h.engine.bootloaderWriteFlag());
    EXPECT_EQ(h.engine.baud(), 115200u);
    // The Write interval returns to 200 ms, while the Read interval stays at the 500 ms that
    // connect set.
    EXPECT_EQ(h.engine.timer(TimerId::Write).intervalMs, 200);
    EXPECT_EQ(h.engine.timer(TimerId::Read).intervalMs, 500); // pacing rule not re-applied

    // The limit is gone with the flag.
    EXPECT_EQ(h.Apply(h.engine.writeApp(h.Image("app.bin"), 0x08005000, 512)).size(), 5u);
}

// A write started at 115200 baud (1 KB, 2 blocks) completes without any OpenPort action.
TEST(WriteAppAt115200, CompletionDoesNotReopenThePort) {
    Harness h;
    h.files["fw.bin"] = Pattern(1024);
    h.Apply(h.engine.connect("COM3", 512));
    h.Apply(h.engine.writeApp(h.Image("fw.bin"), 0x08005000, 512));
    h.Chunk(kWriteModeAck);
    h.Chunk(Ack(0));
    for (const Action &a : h.Chunk(Ack(1)))
        EXPECT_FALSE(std::holds_alternative<OpenPort>(a));
}

// ---- Fast mode ----

TEST(FastWrite, NextBlockAsSoonAsTheLastIsConfirmed) {
    // Fast mode; 2048 bytes in 1024-byte blocks make 2 blocks.
    Harness h(EngineOptions{true});
    h.files["fw.bin"] = Pattern(2048);
    h.Apply(h.engine.connect("COM3", 512));
    h.Apply(h.engine.writeApp(h.Image("fw.bin"), 0x08005000, 1024));

    // In fast mode block 0 goes out with the start actions themselves, at index 4, and the timer
    // is started right after it.
    const Actions &start = h.Chunk(kWriteModeAck);
    ASSERT_GE(start.size(), 6u);
    EXPECT_EQ(std::get<SendFrame>(start[4]).frame.size(), 1033u);
    EXPECT_EQ(start[5], Action(SetTimer{TimerId::Write, true, 200}));

    // Unanswered, the tick repeats it.
    EXPECT_EQ(std::get<SendFrame>(h.Tick(TimerId::Write).at(0)).frame[5], 0);

    // Each acknowledgement sends the next block at once and restarts the Write timer, so the timer
    // only acts as a time-out.
    const Actions &next = h.Chunk(Ack(0));
    ASSERT_EQ(next.size(), 4u);
    EXPECT_EQ(next[0], Action(SetProgressPosition{0}));
    EXPECT_EQ(next[1], Action(LogText::Append("*")));
    EXPECT_EQ(std::get<SendFrame>(next[2]).frame[5], 1);
    EXPECT_EQ(next[3], Action(SetTimer{TimerId::Write, true, 200}));
    EXPECT_FALSE(h.engine.writeFinished());
    h.Chunk(Ack(1));
    EXPECT_TRUE(h.engine.writeFinished());
}

// A damaged acknowledgement means no answer to that sending will come: the fast pace sends the
// block again at once instead of waiting out the time-out; the protocol's pace leaves it to the
// tick. One that comes sooner than the block takes on the line answered something else.
TEST(FastWrite, DamagedAnswerSendsTheBlockAgainAtOnce) {
    // Runs once in fast mode and once paced. With tickAdvancesClock off, only explicit changes to
    // clockMs move time.
    for (const bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "fast" : "paced");
        Harness h(EngineOptions{fast});
        h.tickAdvancesClock = false;
        h.files["fw.bin"] = Pattern(2048);
        h.Apply(h.engine.connect("COM3", 512));
        h.Apply(h.engine.writeApp(h.Image("fw.bin"), 0x08005000, 1024));
        h.Chunk(kWriteModeAck);
        // Paced mode needs a tick to send block 0, which fast mode already sent with the start
        // actions.
        if (!fast)
            h.Tick(TimerId::Write);
        Bytes damaged = Ack(0);
        // FindReply still places an 8-byte reply at offset 0, even though its CRC no longer
        // checks.
        damaged[4] ^= 0x5A; // the CRC no longer fits
        EXPECT_EQ(FindReply(h.engine.receiverState(), damaged.data(), damaged.size()),
                  (ReplySpan{0, 8}));
        const std::size_t sent = h.sent.size();
        // After 20 ms the 1041 bytes cannot have crossed the line yet, so the damaged reply is not
        // taken as an answer and nothing is resent.
        h.clockMs += 20;
        h.Chunk(damaged);
        EXPECT_EQ(h.sent.size(), sent) << "too soon to answer the block";
        // 1041 bytes * 10 bits / 115200 baud is about 90.4 ms, so by 100 ms the damaged reply
        // counts. Fast mode resends block 0, while paced mode waits for the tick.
        h.clockMs += 80; // 1033 + 8 bytes at 115200 baud take 91 ms
        h.Chunk(damaged);
        ASSERT_EQ(h.sent.size(), sent + (fast ? 1u : 0u));
        // In paced mode the last frame sent is still the tick's block 0.
        EXPECT_EQ(h.sent.back()[5], 0); // block 0 again
        h.Chunk(Ack(0));
        EXPECT_EQ(h.engine.writeRecord().currBlock, 1);
    }
    // Outside a write, eight bytes that only look like one are no reply.
    Harness idle(EngineOptions{true});
    Bytes damaged = Ack(0);
    damaged[4] ^= 0x5A;
    EXPECT_EQ(FindReply(idle.engine.receiverState(), damaged.data(), damaged.size()), std::nullopt);
}

} // namespace
