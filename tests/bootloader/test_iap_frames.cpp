/*
 * Checks the IAP frame builders and parsers byte for byte: the fixed commands and requests the
 * tool sends, the replies it recognises, block frames with their length field and CRC, and the
 * bootloader side parsing what the tool builds. Frames built here start 0D 0A and end with a
 * CRC-16/Modbus sent low byte first. Some replies are recognised without their start mark being
 * examined.
 */
#include "bootloader/iap_frames.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace tolvane::iap;

// One built frame and the exact bytes it must equal; the name becomes the test's suffix.
struct FrameCase {
    const char *name;
    Bytes built;
    Bytes expected;
};

class BuiltFrames : public testing::TestWithParam<FrameCase> {};

TEST_P(BuiltFrames, MatchTheirBytes) {
    EXPECT_EQ(GetParam().built, GetParam().expected);
}

// In the mode requests, the address 0x08005000 goes out low byte first as 00 50 00 08 and block
// size 512 as 00 02, then the count; BlockRequest(258) carries 0x0102 as 02 01, while BlockAck(1)
// puts the high byte first as 00 01.
INSTANTIATE_TEST_SUITE_P(
    Iap, BuiltFrames,
    testing::Values(FrameCase{"Reboot",
                              RebootCommand(),
                              {0x0D, 0x0A, 0x04, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x64, 0x69}},
                    FrameCase{"Reset",
                              ResetCommand(),
                              {0x0D, 0x0A, 0x05, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x99, 0xAA}},
                    FrameCase{"WriteModeRequest26BlocksOf512",
                              WriteModeRequest({0x08005000, 512, 26}),
                              {0x0D, 0x0A, 0x01, 0x08, 0x00, 0x50, 0x00, 0x08, 0x00, 0x02, 0x1A,
                               0x00, 0x00, 0x00, 0x63, 0x7E}},
                    FrameCase{"ReadModeRequest20BlocksOf512",
                              ReadModeRequest({0x08005000, 512, 20}),
                              {0x0D, 0x0A, 0x02, 0x08, 0x00, 0x50, 0x00, 0x08, 0x00, 0x02, 0x14,
                               0x00, 0x00, 0x00, 0x65, 0x92}},
                    FrameCase{"BlockRequest258",
                              BlockRequest(258),
                              {0x0D, 0x0A, 0x02, 0x02, 0x02, 0x01, 0xF9, 0xDF}},
                    FrameCase{"WriteModeAck", WriteModeAck(), {0x0D, 0x0A, 0x01, 0x01, 0xE2, 0xDA}},
                    FrameCase{"ReadModeAck", ReadModeAck(), {0x0D, 0x0A, 0x02, 0x02, 0xA2, 0x2B}},
                    FrameCase{"BlockAck1BigEndian",
                              BlockAck(1),
                              {0x0D, 0x0A, 0x01, 0x04, 0x00, 0x01, 0x18, 0xFA}}),
    [](const testing::TestParamInfo<FrameCase> &info) { return std::string(info.param.name); });

// Seven header bytes, 128 data bytes and two CRC bytes give 137; the length field 84 00 is 132,
// the data length plus four, and block number 1 follows as 01 00.
TEST(BlockFrame, Block1Of128BytesHasItsHeaderDataAndCrc) {
    Bytes data(128);
    std::iota(data.begin(), data.end(), std::uint8_t{0});
    const Bytes frame = BlockFrame(1, data.data(), 128);
    ASSERT_EQ(frame.size(), 137u);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 7),
              (Bytes{0x0D, 0x0A, 0x01, 0x84, 0x00, 0x01, 0x00}));
    EXPECT_EQ(Bytes(frame.begin() + 7, frame.begin() + 135), data);
    EXPECT_TRUE(HasValidCrc(frame));
}

// 1024 data bytes give a length field of 1028 and a frame of 1024 + 9 = 1033; block 0x1234 goes
// out as 34 12.
TEST(BlockFrame, LengthFieldOf1024ByteBlock) {
    const Bytes data(1024, 0xFF);
    const Bytes frame = BlockFrame(0x1234, data.data(), 1024);
    ASSERT_EQ(frame.size(), 1033u);
    EXPECT_EQ(frame[3], 0x04); // 1028 = 0x0404
    EXPECT_EQ(frame[4], 0x04);
    EXPECT_EQ(frame[5], 0x34);
    EXPECT_EQ(frame[6], 0x12);
}

// Under two bytes there is no room for a CRC; FF FF passes because the CRC of no data is 0xFFFF.
TEST(Crc, ShortChunksHoldNoCrcAndTwoFfBytesMatchTheEmptyCrc) {
    const Bytes one{0xFF};
    const Bytes two{0xFF, 0xFF};
    EXPECT_FALSE(HasValidCrc(one));
    EXPECT_FALSE(HasValidCrc(nullptr, 0));
    EXPECT_TRUE(HasValidCrc(two));
}

// ---- Replies recognised by the tool ----

struct ReplyCase {
    const char *name;
    Bytes chunk;
    bool writeModeAck;
    bool readModeAck;
    std::optional<std::uint16_t> blockAck;
};

class Replies : public testing::TestWithParam<ReplyCase> {};

// Every chunk passes through all three recognisers, so each case also shows the other two refusing
// it.
TEST_P(Replies, AreRecognisedByLengthCodesAndCrc) {
    const ReplyCase &c = GetParam();
    EXPECT_EQ(IsWriteModeAck(c.chunk.data(), c.chunk.size()), c.writeModeAck);
    EXPECT_EQ(IsReadModeAck(c.chunk.data(), c.chunk.size()), c.readModeAck);
    EXPECT_EQ(BlockAckNumber(c.chunk.data(), c.chunk.size()), c.blockAck);
}

// A block ack's number is read high byte first, so 01 00 gives 256, not 1.
INSTANTIATE_TEST_SUITE_P(
    Iap, Replies,
    testing::Values(
        ReplyCase{"WriteModeAck", {0x0D, 0x0A, 0x01, 0x01, 0xE2, 0xDA}, true, false, {}},
        ReplyCase{"WriteModeAckWrongCrc", {0x0D, 0x0A, 0x01, 0x01, 0xE2, 0xDB}, false, false, {}},
        ReplyCase{"WriteModeAckStartMarkNotExamined",
                  [] {
                      // The start mark is zeroed but the CRC recomputed, and the ack is still
                      // recognised.
                      Bytes b{0x00, 0x00, 0x01, 0x01};
                      AppendCrc(b);
                      return b;
                  }(),
                  true,
                  false,
                  {}},
        ReplyCase{"ReadModeAck", {0x0D, 0x0A, 0x02, 0x02, 0xA2, 0x2B}, false, true, {}},
        ReplyCase{"ModeAckOneByteLonger",
                  [] {
                      // One extra byte under a matching CRC is refused, so a mode ack must have
                      // exactly its length.
                      Bytes b{0x0D, 0x0A, 0x01, 0x01, 0x00};
                      AppendCrc(b);
                      return b;
                  }(),
                  false,
                  false,
                  {}},
        ReplyCase{"BlockAck1", {0x0D, 0x0A, 0x01, 0x04, 0x00, 0x01, 0x18, 0xFA}, false, false, 1},
        ReplyCase{"BlockAck1SentLowByteFirstReadsAs256",
                  {0x0D, 0x0A, 0x01, 0x04, 0x01, 0x00, 0xD8, 0xAA},
                  false,
                  false,
                  256},
        ReplyCase{
            "BlockAckWrongCrc", {0x0D, 0x0A, 0x01, 0x04, 0x00, 0x01, 0x18, 0xFB}, false, false, {}},
        ReplyCase{"BlockAckLengthNotCompared",
                  [] {
                      // The length byte still says 4, yet three extra bytes under a fresh CRC are
                      // accepted, and 00 07 reads as 7.
                      Bytes b{0x0D, 0x0A, 0x01, 0x04, 0x00, 0x07, 0x55, 0x55, 0x55};
                      AppendCrc(b);
                      return b;
                  }(),
                  false, false, 7}),
    [](const testing::TestParamInfo<ReplyCase> &info) { return std::string(info.param.name); });

// Six header bytes, the data and two CRC bytes: 64 data bytes make 72, and expecting 128 refuses
// it.
TEST(BlockReply, IsExactlyBlockSizePlusEightWithValidCrc) {
    const Bytes data(64, 0x5A);
    const std::uint8_t header[6] = {0x0D, 0x0A, 0x02, 0x02, 0x03, 0x00};
    const Bytes reply = BlockReply(header, data.data(), 64);
    ASSERT_EQ(reply.size(), 72u);
    EXPECT_TRUE(IsBlockReply(reply.data(), reply.size(), 64));
    EXPECT_FALSE(IsBlockReply(reply.data(), reply.size(), 128));

    // The CRC is swapped for one extra byte plus a new CRC: 73 bytes, refused although the CRC
    // holds.
    Bytes longer(reply.begin(), reply.end() - 2);
    longer.push_back(0x00);
    AppendCrc(longer);
    EXPECT_FALSE(IsBlockReply(longer.data(), longer.size(), 64));

    // Dropping the CRC and one data byte, then adding a CRC, gives 71 bytes, refused.
    Bytes shorter(reply.begin(), reply.end() - 3);
    AppendCrc(shorter);
    EXPECT_FALSE(IsBlockReply(shorter.data(), shorter.size(), 64));

    Bytes corrupted = reply;
    // A flipped data bit keeps the length but breaks the CRC.
    corrupted[10] ^= 0x01;
    EXPECT_FALSE(IsBlockReply(corrupted.data(), corrupted.size(), 64));
}

// The first six bytes match BlockRequest(258), whose CRC is F9 DF, so AA BB shows the echo is read
// without a CRC check; a 00 in byte 3 makes it no request header.
TEST(BlockReply, EchoedBlockNumberOnlyFromARequestHeader) {
    const Bytes echoing{0x0D, 0x0A, 0x02, 0x02, 0x02, 0x01, 0xAA, 0xBB};
    const Bytes other{0x0D, 0x0A, 0x02, 0x00, 0x02, 0x01, 0xAA, 0xBB};
    EXPECT_EQ(EchoedBlockNumber(echoing.data(), echoing.size()), 258);
    EXPECT_EQ(EchoedBlockNumber(other.data(), other.size()), std::nullopt);
}

// ---- The tool's frames as the bootloader reads them ----

TEST(BootloaderSide, ParsesWhatTheToolBuilds) {
    const ModeRequest request{0x08005000, 512, 26};
    const Bytes write = WriteModeRequest(request);
    const Bytes read = ReadModeRequest(request);
    auto parsedWrite = ParseWriteModeRequest(write.data(), write.size());
    ASSERT_TRUE(parsedWrite);
    EXPECT_EQ(parsedWrite->startAddress, 0x08005000u);
    EXPECT_EQ(parsedWrite->blockSize, 512);
    EXPECT_EQ(parsedWrite->blockCount, 26u);
    // The two requests differ in byte 2, 01 against 02, and each parser accepts only its own.
    EXPECT_FALSE(ParseReadModeRequest(write.data(), write.size()));
    EXPECT_TRUE(ParseReadModeRequest(read.data(), read.size()));

    const Bytes reboot = RebootCommand();
    const Bytes reset = ResetCommand();
    EXPECT_TRUE(IsRebootCommand(reboot.data(), reboot.size()));
    EXPECT_FALSE(IsRebootCommand(reset.data(), reset.size()));
    EXPECT_TRUE(IsResetCommand(reset.data(), reset.size()));

    const Bytes data(256, 0x42);
    const Bytes frame = BlockFrame(9, data.data(), 256);
    auto block = ParseBlockFrame(frame.data(), frame.size());
    ASSERT_TRUE(block);
    EXPECT_EQ(block->blockNumber, 9);
    EXPECT_EQ(block->blockSize, 256);
    // blockSize comes back as the data length, 256, not the length field's 260.
    EXPECT_EQ(Bytes(block->data, block->data + block->blockSize), data);

    const Bytes request258 = BlockRequest(258);
    EXPECT_EQ(ParseBlockRequest(request258.data(), request258.size()), 258);
}

TEST(BootloaderSide, RefusesDamagedFrames) {
    const Bytes data(64, 0x42);
    Bytes frame = BlockFrame(1, data.data(), 64);
    frame[20] ^= 0x10;
    EXPECT_FALSE(ParseBlockFrame(frame.data(), frame.size()));

    Bytes truncated = BlockFrame(1, data.data(), 64);
    // Losing the last CRC byte leaves the frame one byte short.
    truncated.pop_back();
    EXPECT_FALSE(ParseBlockFrame(truncated.data(), truncated.size()));

    Bytes request = BlockRequest(3);
    // Changing the number's low byte from 3 to 4 without a new CRC makes the request fail.
    request[4] = 4;
    EXPECT_FALSE(ParseBlockRequest(request.data(), request.size()));
}

} // namespace
