/*
 * Tests the receiver's two entry points on bytes from the serial line. ClassifyChunk takes one
 * chunk with a ReceiverState, which holds the read and write status, the read block size and the
 * block being written, and returns the reply it recognises together with the log text to show.
 * FindReply locates the first complete reply inside a run of bytes and returns its offset and
 * length. Both depend on the state: a block reply counts only while reading and at the expected
 * length, a block acknowledgement only for the block being written, and while a read-back runs
 * nothing but block replies is found.
 */
#include "bootloader/iap_receiver.h"

#include "bootloader/iap_frames.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using namespace tolvane::iap;

// Raw bytes of a string with no terminator, standing for bootloader text.
Bytes Text(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

// Six header bytes echoing a block request, blockSize filler bytes, any extra bytes, then the CRC;
// with extra set to 1 the reply is one byte longer than that block size allows.
Bytes BlockReplyOf(std::size_t blockSize, std::size_t extra = 0) {
    Bytes b(6 + blockSize + extra, 0x11);
    const std::uint8_t head[] = {0x0D, 0x0A, 0x02, 0x02, 0x00, 0x00};
    std::copy(std::begin(head), std::end(head), b.begin());
    AppendCrc(b);
    return b;
}

constexpr ReceiverState kIdle{}; // before-read and before-write, as after loading

// A read-back running at the given block size, with no write.
ReceiverState Reading(std::uint16_t blockSize) {
    return {ReadStatus::Reading, blockSize, WriteStatus::BeforeWrite, 0};
}

// A write at the given block, with no read-back.
ReceiverState Writing(std::uint16_t currentBlock) {
    return {ReadStatus::BeforeRead, 0, WriteStatus::Writing, currentBlock};
}

struct ChunkCase {
    const char *name;
    ReceiverState state;
    Bytes chunk;
    Reply reply;
    std::optional<LogText> log;
};

class ReceiveHandler : public testing::TestWithParam<ChunkCase> {};

// Both parts of the outcome are compared; a log of nullopt means the chunk is taken silently.
TEST_P(ReceiveHandler, GivesReplyAndLog) {
    const ChunkCase &c = GetParam();
    const ChunkOutcome outcome = ClassifyChunk(c.state, c.chunk.data(), c.chunk.size());
    EXPECT_EQ(outcome.reply, c.reply);
    EXPECT_EQ(outcome.log, c.log);
}

// Many valid frames log this instead of their bytes, whether or not they are taken as a reply.
const LogText kEmptyLine = LogText::Line("");

// The text cases show the rules: a lone dot continues the current line, text ending in a plus
// gives an empty line, a trailing CRLF is not shown while an inner one is escaped, bytes outside
// printable ASCII appear as hex escapes, and a frame whose CRC fails is shown as escaped text.
INSTANTIATE_TEST_SUITE_P(
    Iap, ReceiveHandler,
    testing::Values(
        // Bootloader text.
        ChunkCase{"SingleDotContinuesTheLine", kIdle, Text("."), Reply::None, LogText::Append(".")},
        ChunkCase{"TwoLettersAreALine", kIdle, Text("AB"), Reply::None, LogText::Line("AB")},
        ChunkCase{"LettersEndingInPlusGiveAnEmptyLine", kIdle, Text("Erase+"), Reply::None,
                  kEmptyLine},
        ChunkCase{"PlusAloneGivesAnEmptyLine", kIdle, Text("+"), Reply::None, kEmptyLine},
        ChunkCase{"OneLetterIsALineNeverAReply", kIdle, Text("X"), Reply::None, LogText::Line("X")},
        ChunkCase{"DotsWithLineEndAreALine", kIdle, Text("..\r\n"), Reply::None,
                  LogText::Line("..")},
        ChunkCase{"TrailingLineEndIsNotShown", kIdle, Text("Bootloader v1\r\n"), Reply::None,
                  LogText::Line("Bootloader v1")},
        ChunkCase{"DotWithLineEndEndsTheLine", kIdle, Text(".\r\n"), Reply::None,
                  LogText::Line(".")},
        ChunkCase{"LineEndAloneIsAnEmptyLine", kIdle, Text("\r\n"), Reply::None, kEmptyLine},
        ChunkCase{"LineEndInsideIsStillShown", kIdle, Text("A\r\nB"), Reply::None,
                  LogText::Line("A\\r\\nB")},
        ChunkCase{"UnprintableBytesInHex", kIdle, Bytes{0x01, 'A', 0xFF, '\t'}, Reply::None,
                  LogText::Line("\\x01A\\xFF\\t")},
        ChunkCase{"EmptyChunkIsAnEmptyLine", kIdle, Bytes{}, Reply::None, kEmptyLine},
        ChunkCase{"TwoFfBytesShownWhenNoWriteRuns", kIdle, Bytes{0xFF, 0xFF}, Reply::None,
                  LogText::Line("\\xFF\\xFF")},

        // Read-mode acknowledgement.
        ChunkCase{"ReadModeAckStartsTheReadBack", kIdle, Bytes{0x0D, 0x0A, 0x02, 0x02, 0xA2, 0x2B},
                  Reply::ReadModeAck, kEmptyLine},
        ChunkCase{"ReadModeAckWhileWritingStillStarts", Writing(3),
                  Bytes{0x0D, 0x0A, 0x02, 0x02, 0xA2, 0x2B}, Reply::ReadModeAck, kEmptyLine},
        ChunkCase{"ReadModeAckWhileReadingStartsNothing", Reading(64),
                  Bytes{0x0D, 0x0A, 0x02, 0x02, 0xA2, 0x2B}, Reply::None, kEmptyLine},
        ChunkCase{"ReadModeAckWrongCrcIsText", kIdle, Bytes{0x0D, 0x0A, 0x02, 0x02, 0xA2, 0x2C},
                  Reply::None, LogText::Line("\\r\\n\\x02\\x02\\xA2,")},

        // Block reply.
        ChunkCase{"BlockReplyWhileReadingIsStoredSilently", Reading(64), BlockReplyOf(64),
                  Reply::BlockReply, std::nullopt},
        ChunkCase{"BlockReplyOfAnotherSizeIsNotStored",
                  {ReadStatus::Reading, 128, WriteStatus::Writing, 0},
                  BlockReplyOf(64),
                  Reply::None,
                  kEmptyLine},
        ChunkCase{"BlockReplyOneByteLongerIsNotStored",
                  {ReadStatus::Reading, 64, WriteStatus::Writing, 0},
                  BlockReplyOf(64, 1),
                  Reply::None,
                  kEmptyLine},
        ChunkCase{"BlockReplyBeforeTheReadBackIsNotStored",
                  {ReadStatus::BeforeRead, 64, WriteStatus::Writing, 0},
                  BlockReplyOf(64),
                  Reply::None,
                  kEmptyLine},

        // Write-mode acknowledgement.
        ChunkCase{"WriteModeAckStartsTheTransfer", kIdle, Bytes{0x0D, 0x0A, 0x01, 0x01, 0xE2, 0xDA},
                  Reply::WriteModeAck, kEmptyLine},
        ChunkCase{"WriteModeAckWrongCrcIsText", kIdle, Bytes{0x0D, 0x0A, 0x01, 0x01, 0xE2, 0xDB},
                  Reply::None, LogText::Line("\\r\\n\\x01\\x01\\xE2\\xDB")},
        ChunkCase{"WriteModeAckWhileWritingRestartsNothing", Writing(4),
                  Bytes{0x0D, 0x0A, 0x01, 0x01, 0xE2, 0xDA}, Reply::None, kEmptyLine},
        ChunkCase{"OtherValidSixBytesBeforeWriteAreAnEmptyLine", kIdle,
                  [] {
                      // A command pair that is no known reply but carries a valid CRC, so it logs
                      // an empty line rather than its bytes.
                      Bytes b{0x0D, 0x0A, 0x07, 0x07};
                      AppendCrc(b);
                      return b;
                  }(),
                  Reply::None, kEmptyLine},

        // Block acknowledgement.
        ChunkCase{"BlockAckOfTheCurrentBlockConfirmsSilently", Writing(1),
                  Bytes{0x0D, 0x0A, 0x01, 0x04, 0x00, 0x01, 0x18, 0xFA}, Reply::BlockAck,
                  std::nullopt},
        ChunkCase{"BlockAckOfAnEarlierBlockIsAnEmptyLine", Writing(2),
                  Bytes{0x0D, 0x0A, 0x01, 0x04, 0x00, 0x01, 0x18, 0xFA}, Reply::None, kEmptyLine},
        ChunkCase{"BlockAckLowByteFirstReadsAsBlock256", Writing(1),
                  Bytes{0x0D, 0x0A, 0x01, 0x04, 0x01, 0x00, 0xD8, 0xAA}, Reply::None, kEmptyLine},
        ChunkCase{"BlockAckWrongCrcIsText", Writing(1),
                  Bytes{0x0D, 0x0A, 0x01, 0x04, 0x00, 0x01, 0x18, 0xFB}, Reply::None,
                  LogText::Line("\\r\\n\\x01\\x04\\x00\\x01\\x18\\xFB")},
        ChunkCase{"BlockAckBeforeWriteIsText", kIdle,
                  Bytes{0x0D, 0x0A, 0x01, 0x04, 0x00, 0x00, 0xD9, 0x3A}, Reply::None,
                  LogText::Line("\\r\\n\\x01\\x04\\x00\\x00\\xD9:")},
        ChunkCase{"ShortValidChunkWhileWritingIsAnEmptyLine", Writing(0), Bytes{0xFF, 0xFF},
                  Reply::None, kEmptyLine},
        ChunkCase{"DotWhileWritingStillContinuesTheLine", Writing(0), Text("."), Reply::None,
                  LogText::Append(".")}),
    [](const testing::TestParamInfo<ChunkCase> &info) { return std::string(info.param.name); });

// Replies among other bytes of one read.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The block number sits high byte first at offsets 4 and 5, as the case that reads 0x01 0x00 as
// block 256 shows.
const Bytes kAck0{0x0D, 0x0A, 0x01, 0x04, 0x00, 0x00, 0xD9, 0x3A};
const Bytes kAck1{0x0D, 0x0A, 0x01, 0x04, 0x00, 0x01, 0x18, 0xFA};
// kAck1 with its last CRC byte changed.
const Bytes kDamagedAck1{0x0D, 0x0A, 0x01, 0x04, 0x00, 0x01, 0x18, 0xFB};
const Bytes kWriteModeAck{0x0D, 0x0A, 0x01, 0x01, 0xE2, 0xDA};
const Bytes kReadModeAck{0x0D, 0x0A, 0x02, 0x02, 0xA2, 0x2B};

// A 64-byte block reply with this header, its block holding kAck1 at offset 10.
Bytes BlockReplyHolding(std::initializer_list<std::uint8_t> header) {
    Bytes b(header);
    b.resize(6 + 64, 0x33);
    // Offset 16 of the reply is offset 10 of the block, after the six-byte header, so a search
    // must not take this embedded acknowledgement for a reply.
    std::copy(kAck1.begin(), kAck1.end(), b.begin() + 16);
    AppendCrc(b);
    return b;
}
// Its header matches the first six bytes of the block 0 request.
const Bytes kEchoReply = BlockReplyHolding({0x0D, 0x0A, 0x02, 0x02, 0x00, 0x00});
// A header without the 0x0D 0x0A start; only its place at the very start of the bytes lets it be
// found.
const Bytes kAa55Reply = BlockReplyHolding({0xAA, 0x55, 0x00, 0x00, 0x00, 0x00});

struct FindCase {
    const char *name;
    ReceiverState state;
    Bytes bytes;
    // nullopt when no complete reply is present yet.
    std::optional<ReplySpan> reply;
};

class FindReplyAmongBytes : public testing::TestWithParam<FindCase> {};

// ReplySpan holds the offset, then the length; for example, four bytes of text ahead of an 8-byte
// acknowledgement give {4, 8}.
TEST_P(FindReplyAmongBytes, FindsTheFirstReply) {
    const FindCase &c = GetParam();
    EXPECT_EQ(FindReply(c.state, c.bytes.data(), c.bytes.size()), c.reply);
}

// Outside a read-back an intact acknowledgement is found whatever the write state, while a damaged
// one counts only during a write, so the bytes after it are split off; a reply one byte short
// means more bytes are still to come.
INSTANTIATE_TEST_SUITE_P(
    Iap, FindReplyAmongBytes,
    testing::Values(
        FindCase{"AckAlone", Writing(1), kAck1, ReplySpan{0, 8}},
        FindCase{"AckBehindText", Writing(1), Join({Text("ok\r\n"), kAck1}), ReplySpan{4, 8}},
        FindCase{"AckBehindTextStartingWithLineEnd", Writing(1), Join({Text("\r\nOK\r\n"), kAck1}),
                 ReplySpan{6, 8}},
        FindCase{"AckThenDot", Writing(1), Join({kAck1, Text(".")}), ReplySpan{0, 8}},
        FindCase{"AckThenPlus", Writing(1), Join({kAck1, Text("+")}), ReplySpan{0, 8}},
        FindCase{"AckThenLineEnd", Writing(1), Join({kAck1, Text("\r\n")}), ReplySpan{0, 8}},
        FindCase{"AckBetweenTexts", Writing(1), Join({Text("Erase\r\n"), kAck1, Text(".")}),
                 ReplySpan{7, 8}},
        FindCase{"TwoAcksTheFirstFirst", Writing(1), Join({kAck0, kAck1}), ReplySpan{0, 8}},
        FindCase{"AckOneByteShortIsNoneYet", Writing(1), Bytes(kAck1.begin(), kAck1.end() - 1),
                 std::nullopt},
        FindCase{"AckWhenNoWriteRuns", kIdle, kAck1, ReplySpan{0, 8}},
        FindCase{"DamagedAckWhileWritingThenDot", Writing(1), Join({kDamagedAck1, Text(".")}),
                 ReplySpan{0, 8}},
        FindCase{"DamagedAckWhenNoWriteRunsIsText", kIdle, kDamagedAck1, std::nullopt},
        FindCase{"WriteModeAckThenDot", kIdle, Join({kWriteModeAck, Text(".")}), ReplySpan{0, 6}},
        FindCase{"ReadModeAckBehindText", kIdle, Join({Text("Read\r\n"), kReadModeAck}),
                 ReplySpan{6, 6}},
        FindCase{"TextAloneHasNone", kIdle, Text("Erase\r\n"), std::nullopt},
        FindCase{"BlockReplyThenDot", Reading(64), Join({kEchoReply, Text(".")}), ReplySpan{0, 72}},
        FindCase{"BlockReplyBehindText", Reading(64), Join({Text("Read\r\n"), kEchoReply}),
                 ReplySpan{6, 72}},
        // Its first two bytes are open: at the start of a read it is found, behind text it
        // cannot be told from the text.
        FindCase{"Aa55BlockReplyThenLineEnd", Reading(64), Join({kAa55Reply, Text("\r\n")}),
                 ReplySpan{0, 72}},
        FindCase{"Aa55BlockReplyBehindTextIsNotTold", Reading(64),
                 Join({Text("Read\r\n"), kAa55Reply}), std::nullopt},
        // A block's data may hold anything: while a read-back runs, only block replies count.
        FindCase{"AckInsideAPartOfABlockReplyIsNone", Reading(64),
                 Bytes(kEchoReply.begin(), kEchoReply.begin() + 40), std::nullopt},
        FindCase{"AckWhileReadingIsNone", Reading(64), kAck1, std::nullopt}),
    [](const testing::TestParamInfo<FindCase> &info) { return std::string(info.param.name); });

// Append joins onto the current row and Line starts a new one; the empty Line followed by two
// appends leaves one row of two stars, not an empty row and then a separate one.
TEST(LogLines, RowsFromLinesAndAppendedText) {
    LogLines log;
    log.add(LogText::Append("."));
    log.add(LogText::Append("."));
    log.add(LogText::Line(">>a"));
    log.add(LogText::Line(""));
    log.add(LogText::Append("*"));
    log.add(LogText::Append("*"));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"..", ">>a", "**"}));
}

} // namespace
