// Command table transfer: the datagrams byte for byte, both exchanges tick by tick, and the
// matching rules that keep the row sequence exact under lost, late and repeated answers.
#include "link/table_transfer.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "link/module_params.h"

namespace tolvane {
namespace {

// The two type texts a row may carry; upload frames send 1 for the first and 0 for the second, and
// 0 for any other text.
const std::string kRW = "读写";
const std::string kRO = "只读";

// Arguments come in the order order, slave, register, type, with the optional name last, while
// CommandRow takes the name second.
CommandRow Row(std::string order, std::string slave, std::string reg, std::string type,
               std::string name = {}) {
    return CommandRow{std::move(order), std::move(name), std::move(slave), std::move(reg),
                      std::move(type)};
}

// Row i has order i, a slave cycling through 1..7, register 100 + i, read-only when i is even and
// read-write when it is odd. For example, Rows(3)[1] is order "1", slave "2", register "101",
// read-write, name "R1".
CommandTable Rows(int n) {
    CommandTable t;
    for (int i = 0; i < n; ++i)
        t.push_back(Row(std::to_string(i), std::to_string(1 + i % 7), std::to_string(100 + i),
                        i % 2 ? kRW : kRO, "R" + std::to_string(i)));
    return t;
}

// The answer of an echoing module: bytes 0-7 of the request, then the code.
Bytes Echo(const Bytes &frame, std::uint8_t code) {
    // 13 bytes: the request's first eight bytes, the code, a zero, the request's port selector
    // byte and CR LF. The frame must have at least 11 bytes.
    Bytes a(frame.begin(), frame.begin() + 8);
    a.insert(a.end(), {code, 0x00, frame[10], 0x0D, 0x0A});
    return a;
}

// Same 13-byte layout, but bytes 2-7 and the selector are zero, as sent by a module that does not
// echo.
Bytes ZeroAnswer(std::uint8_t code) {
    return {0x55, 0xAA, 0, 0, 0, 0, 0, 0, code, 0, 0, 0x0D, 0x0A};
}

// A 12-byte download reply: header, order, slave, register high then low byte, 0, type, 0, and
// 0x02, the selector byte of a request to port 1, then CR LF.
Bytes Reply(std::uint8_t order, std::uint8_t slave, std::uint16_t reg, std::uint8_t type) {
    return {0x55,
            0xAA,
            order,
            slave,
            static_cast<std::uint8_t>(reg >> 8),
            static_cast<std::uint8_t>(reg & 0xFF),
            0x00,
            type,
            0x00,
            0x02,
            0x0D,
            0x0A};
}

// ---- Datagrams ----------------------------------------------------------------------------------

struct FrameCase {
    const char *name;
    CommandRow row;
    int port;
    Bytes bytes;
};

class UploadFrameBytes : public ::testing::TestWithParam<FrameCase> {};

TEST_P(UploadFrameBytes, AreExact) {
    const FrameCase &c = GetParam();
    EXPECT_EQ(UploadFrame(c.row, PortSelectorOf(c.port)), c.bytes);
}

// Upload frame layout: 55 AA, order, slave, register high, register low, 00, type (1 for
// read-write, else 0), 00 00, port selector (port + 1), CR LF. Numbers keep only their low bits:
// 258 gives 0x02, 300 gives 0x2C, 70000 = 0x11170 gives 0x11 0x70, -1 gives 0xFF and -2 gives
// 0xFE.
INSTANTIATE_TEST_SUITE_P(
    Rows, UploadFrameBytes,
    ::testing::Values(
        FrameCase{"ReadWriteToPort2",
                  Row("3", "1", "4660", kRW),
                  2,
                  {0x55, 0xAA, 0x03, 0x01, 0x12, 0x34, 0x00, 0x01, 0x00, 0x00, 0x03, 0x0D, 0x0A}},
        FrameCase{"ReadOnly",
                  Row("3", "1", "4660", kRO),
                  2,
                  {0x55, 0xAA, 0x03, 0x01, 0x12, 0x34, 0x00, 0x00, 0x00, 0x00, 0x03, 0x0D, 0x0A}},
        FrameCase{"TypeZero",
                  Row("3", "1", "4660", "0"),
                  2,
                  {0x55, 0xAA, 0x03, 0x01, 0x12, 0x34, 0x00, 0x00, 0x00, 0x00, 0x03, 0x0D, 0x0A}},
        FrameCase{"TypeEmpty",
                  Row("3", "1", "4660", ""),
                  2,
                  {0x55, 0xAA, 0x03, 0x01, 0x12, 0x34, 0x00, 0x00, 0x00, 0x00, 0x03, 0x0D, 0x0A}},
        FrameCase{"LowBitsOfLargeNumbersToPort1",
                  Row("258", "300", "70000", kRW),
                  1,
                  {0x55, 0xAA, 0x02, 0x2C, 0x11, 0x70, 0x00, 0x01, 0x00, 0x00, 0x02, 0x0D, 0x0A}},
        FrameCase{"NegativeNumbers",
                  Row("-1", "-2", "-1", kRO),
                  1,
                  {0x55, 0xAA, 0xFF, 0xFE, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x02, 0x0D, 0x0A}},
        FrameCase{"NameIsNotSent",
                  Row("0", "1", "1", kRO, "温度"),
                  1,
                  {0x55, 0xAA, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x0D, 0x0A}}),
    [](const auto &info) { return std::string(info.param.name); });

// The end frame carries 0xFF at byte 8 and the row count at byte 9. A download request is 6 bytes:
// header, row index, port selector, CR LF.
TEST(TransferDatagrams, EndFrameAndDownloadRequests) {
    EXPECT_EQ(UploadEndFrame(5, PortSelectorOf(1)),
              (Bytes{0x55, 0xAA, 0, 0, 0, 0, 0, 0, 0xFF, 0x05, 0x02, 0x0D, 0x0A}));
    EXPECT_EQ(UploadEndFrame(255, PortSelectorOf(2)),
              (Bytes{0x55, 0xAA, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x03, 0x0D, 0x0A}));
    EXPECT_EQ(DownloadRequest(0, PortSelectorOf(1)), (Bytes{0x55, 0xAA, 0x00, 0x02, 0x0D, 0x0A}));
    EXPECT_EQ(DownloadRequest(2, PortSelectorOf(1)), (Bytes{0x55, 0xAA, 0x02, 0x02, 0x0D, 0x0A}));
    EXPECT_EQ(DownloadRequest(254, PortSelectorOf(2)), (Bytes{0x55, 0xAA, 0xFE, 0x03, 0x0D, 0x0A}));
}

struct ReplyCase {
    const char *name;
    Bytes reply;
    CommandRow row;
};

class DownloadReplyRow : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(DownloadReplyRow, FollowsTheBytes) {
    const auto row = RowFromDownloadReply(GetParam().reply);
    ASSERT_TRUE(row);
    EXPECT_EQ(*row, GetParam().row);
}

// Only bytes 2-5 and 7 are read: order, slave, the big-endian register, and type, where 1 gives
// read-write, 0 gives read-only and anything else gives an empty type. The last case shows that
// header, terminator and the remaining bytes are ignored, and that 0xFF 0xFF reads as register
// 65535.
INSTANTIATE_TEST_SUITE_P(
    Replies, DownloadReplyRow,
    ::testing::Values(ReplyCase{"ReadWrite",
                                {0x55, 0xAA, 0x05, 0x07, 0x01, 0x2C, 0x00, 0x01, 0, 0, 0x0D, 0x0A},
                                Row("5", "7", "300", kRW)},
                      ReplyCase{"ReadOnly",
                                {0x55, 0xAA, 0x05, 0x07, 0x01, 0x2C, 0x00, 0x00, 0, 0, 0x0D, 0x0A},
                                Row("5", "7", "300", kRO)},
                      ReplyCase{"OtherTypeLeavesItEmpty",
                                {0x55, 0xAA, 0x05, 0x07, 0x01, 0x2C, 0x00, 0x02, 0, 0, 0x0D, 0x0A},
                                Row("5", "7", "300", "")},
                      ReplyCase{"UnexaminedBytesDoNotMatter",
                                {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x77, 0x01, 9, 9, 9, 9},
                                Row("255", "255", "65535", kRW)}),
    [](const auto &info) { return std::string(info.param.name); });

// Exactly 12 bytes are accepted; one more or one fewer yields no row.
TEST(TransferDatagrams, ReplyOfAnotherLengthIsNoRow) {
    EXPECT_FALSE(RowFromDownloadReply(Bytes(11, 0)));
    EXPECT_FALSE(RowFromDownloadReply(Bytes(13, 0)));
}

struct BadCellCase {
    const char *name;
    CommandRow row;
    const char *mentions; // the column and the text
};

class UnsendableCell : public ::testing::TestWithParam<BadCellCase> {};

// The bad row is appended after Rows(2), so it sits at index 2, and the message names it by that
// zero-based index. The selector 2 is passed directly here, not through PortSelectorOf.
TEST_P(UnsendableCell, IsNamedWithRowAndText) {
    const BadCellCase &c = GetParam();
    EXPECT_THROW(UploadFrame(c.row, 2), ConversionError);
    CommandTable table = Rows(2);
    table.push_back(c.row);
    const auto message = FindUnsendableCell(table);
    ASSERT_TRUE(message);
    EXPECT_NE(message->find("第 2 行"), std::string::npos) << *message;
    EXPECT_NE(message->find(c.mentions), std::string::npos) << *message;
}

INSTANTIATE_TEST_SUITE_P(
    Cells, UnsendableCell,
    ::testing::Values(BadCellCase{"OrderLetters", Row("x1", "1", "1", kRO), "指令编号"},
                      BadCellCase{"SlaveEmpty", Row("2", "", "1", kRO), "从站地址"},
                      BadCellCase{"SlaveLetters", Row("2", "abc", "1", kRO), "abc"},
                      BadCellCase{"RegisterFraction", Row("2", "1", "1.5", kRO), "1.5"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TransferDatagrams, AWholeTableOfNumbersIsSendable) {
    EXPECT_FALSE(FindUnsendableCell(Rows(101)));
    // Spaces around a number, an explicit sign and an empty type cell are all still sendable; 101
    // rows of plain numbers raise nothing.
    EXPECT_FALSE(FindUnsendableCell({Row(" 7 ", "+1", "-3", "")}));
}

// Both the sender text and the port must match. The IPv4-mapped form of the module address counts
// as the same sender, an empty expected address matches nothing, and a text that is not a valid
// dotted address matches nothing even against itself.
TEST(TransferDatagrams, AnswersCountOnlyFromTheModuleAtTheModulePort) {
    EXPECT_TRUE(SentByModule("127.0.0.2", 1501, "127.0.0.2"));
    EXPECT_TRUE(SentByModule("::ffff:127.0.0.2", 1501, "127.0.0.2"));
    EXPECT_FALSE(SentByModule("127.0.0.3", 1501, "127.0.0.2"));
    EXPECT_FALSE(SentByModule("127.0.0.2", 1502, "127.0.0.2"));
    EXPECT_FALSE(SentByModule("127.0.0.2", 1501, ""));
    EXPECT_FALSE(SentByModule("127.0.0.256", 1501, "127.0.0.256"));
}

// ---- Upload, tick by tick -----------------------------------------------------------------------

TEST(Upload, RowsOneTickEachThenTheEndFrameUntilConfirmed) {
    // The default pace sends one datagram per tick and repeats it until it is answered. An answer
    // moves the index on but sends nothing. After the last row is acknowledged, every tick sends
    // the end frame until an answer with code 0xFF ends the run.
    const CommandTable table = Rows(2);
    TableUpload up;
    up.start(1);
    const Bytes f0 = UploadFrame(table[0], 2);
    const Bytes f1 = UploadFrame(table[1], 2);
    const Bytes end = UploadEndFrame(2, 2);

    EXPECT_EQ(up.tick(table).send, f0);
    EXPECT_EQ(up.tick(table).send, f0) << "repeated while unanswered";
    auto s = up.onAnswer(Echo(f0, 0x00), true, table);
    EXPECT_EQ(s.verdict, AnswerVerdict::Counted);
    EXPECT_TRUE(s.send.empty()) << "the exact pace waits for the tick";
    EXPECT_EQ(up.transferIndex(), 1);
    EXPECT_EQ(up.tick(table).send, f1);
    s = up.onAnswer(Echo(f1, 0x00), true, table);
    EXPECT_EQ(s.allRowsAcknowledged, 2u);
    EXPECT_TRUE(up.closing());
    EXPECT_EQ(up.tick(table).send, end);
    EXPECT_EQ(up.tick(table).send, end);
    s = up.onAnswer(Echo(end, 0xFF), true, table);
    EXPECT_EQ(s.end, TransferEnd::Succeeded);
    EXPECT_FALSE(up.running());
    EXPECT_FALSE(up.closing());
    EXPECT_TRUE(up.tick(table).send.empty());
    EXPECT_EQ(up.transferIndex(), 2) << "kept after the end";
    EXPECT_EQ(up.portSelector(), 2);
}

TEST(Upload, FiveRowsToPort1CloseWithTheCountFive) {
    const CommandTable table = Rows(5);
    TableUpload up;
    up.start(1);
    for (int i = 0; i < 5; ++i) {
        const Bytes f = up.tick(table).send;
        const auto s = up.onAnswer(Echo(f, 0), true, table);
        EXPECT_EQ(s.allRowsAcknowledged.has_value(), i == 4);
    }
    const Bytes end{0x55, 0xAA, 0, 0, 0, 0, 0, 0, 0xFF, 0x05, 0x02, 0x0D, 0x0A};
    EXPECT_EQ(up.tick(table).send, end);
    EXPECT_EQ(up.tick(table).send, end);
}

// start never looks at the table; an empty table is noticed at the first tick, which ends the run
// without sending anything.
TEST(Upload, EmptyTableEndsAtTheFirstTickWithoutSending) {
    TableUpload up;
    up.start(2);
    EXPECT_TRUE(up.running()) << "the start refuses nothing";
    const auto s = up.tick({});
    EXPECT_EQ(s.end, TransferEnd::NothingToUpload);
    EXPECT_TRUE(s.send.empty());
    EXPECT_FALSE(up.running());
}

// The limit is checked on the whole table at the tick, before any frame is built. The message
// names both the row count and the limit, and a restart with exactly 255 rows sends its first
// 13-byte frame.
TEST(Upload, MoreThan255RowsAreRefusedBeforeAnythingIsSent) {
    TableUpload up;
    up.start(1);
    const auto s = up.tick(Rows(256));
    EXPECT_EQ(s.end, TransferEnd::TooManyRows);
    EXPECT_TRUE(s.send.empty());
    EXPECT_NE(s.message.find("256"), std::string::npos);
    EXPECT_NE(s.message.find("255"), std::string::npos);
    EXPECT_FALSE(up.running());

    up.start(1);
    EXPECT_EQ(up.tick(Rows(255)).send.size(), 13u) << "255 rows are fine";
}

// The bad cell in row 1 is only met when the tick tries to build that row's frame. The run stops
// with TickFailed and nothing sent, the index stays at the row that failed, and any later answer
// finds the upload no longer running.
TEST(Upload, ACellThatIsNotANumberStopsTheTickSilently) {
    CommandTable table = Rows(2);
    table[1].slaveAddress = "";
    TableUpload up;
    up.start(1);
    const Bytes f0 = up.tick(table).send;
    up.onAnswer(Echo(f0, 0), true, table);
    const auto s = up.tick(table);
    EXPECT_EQ(s.end, TransferEnd::TickFailed);
    EXPECT_TRUE(s.send.empty());
    EXPECT_FALSE(up.running());
    EXPECT_EQ(up.transferIndex(), 1);
    EXPECT_EQ(up.onAnswer(Echo(f0, 0), true, table).verdict, AnswerVerdict::NotRunning);
}

// Restarting resets the index and forgets the outstanding frame, so even a correct echo from the
// earlier run is not awaited. Port 2 gives selector 3.
TEST(Upload, RestartBeginsAgainAtTheFirstRow) {
    const CommandTable table = Rows(3);
    TableUpload up;
    up.start(1);
    const Bytes f0 = up.tick(table).send;
    up.onAnswer(Echo(f0, 0), true, table);
    up.start(2);
    EXPECT_EQ(up.transferIndex(), 0);
    EXPECT_EQ(up.onAnswer(Echo(f0, 0), true, table).verdict, AnswerVerdict::NotAwaited)
        << "nothing of the new run has been sent yet";
    EXPECT_EQ(up.tick(table).send, UploadFrame(table[0], 3));
}

struct IgnoredAnswerCase {
    const char *name;
    Bytes answer; // against an outstanding frame of row 1 of Rows(3), after row 0 counted
    bool fromModule;
    AnswerVerdict verdict;
};

class UploadIgnores : public ::testing::TestWithParam<IgnoredAnswerCase> {};

// Row 0 is answered with an echo first. The upload thus learns that the module echoes, and that is
// what turns a later all-zero answer into Stale instead of Counted.
TEST_P(UploadIgnores, AndTheSameFrameGoesAgain) {
    const CommandTable table = Rows(3);
    TableUpload up;
    up.start(1);
    up.onAnswer(Echo(up.tick(table).send, 0), true, table); // the module is known to echo
    const Bytes f1 = up.tick(table).send;
    ASSERT_EQ(f1, UploadFrame(table[1], 2));
    const auto s = up.onAnswer(GetParam().answer, GetParam().fromModule, table);
    EXPECT_EQ(s.verdict, GetParam().verdict);
    EXPECT_TRUE(s.send.empty());
    EXPECT_EQ(up.transferIndex(), 1);
    EXPECT_EQ(up.tick(table).send, f1);
}

// Built at namespace scope so the parameter values can be computed; its rows equal those of
// Rows(3) in the test body, so the echoes below match the frames actually sent.
const CommandTable kThree = Rows(3);

// Code 1 and an end confirmation against a row frame are Unknown; echoes of other rows, and zeros
// from a module already seen to echo, are Stale; only 13 bytes pass the length check.
INSTANTIATE_TEST_SUITE_P(
    Answers, UploadIgnores,
    ::testing::Values(
        IgnoredAnswerCase{"CodeOne", Echo(UploadFrame(kThree[1], 2), 0x01), true,
                          AnswerVerdict::Unknown},
        IgnoredAnswerCase{"EchoOfAnEarlierFrame", Echo(UploadFrame(kThree[0], 2), 0x00), true,
                          AnswerVerdict::Stale},
        IgnoredAnswerCase{"EchoOfALaterFrame", Echo(UploadFrame(kThree[2], 2), 0x00), true,
                          AnswerVerdict::Stale},
        IgnoredAnswerCase{"ZerosFromAModuleKnownToEcho", ZeroAnswer(0x00), true,
                          AnswerVerdict::Stale},
        IgnoredAnswerCase{"EndConfirmationForARowFrame", ZeroAnswer(0xFF), true,
                          AnswerVerdict::Unknown},
        IgnoredAnswerCase{"FromAnotherSender", Echo(UploadFrame(kThree[1], 2), 0x00), false,
                          AnswerVerdict::NotFromModule},
        IgnoredAnswerCase{"TwelveBytes", Bytes(12, 0), true, AnswerVerdict::WrongLength},
        IgnoredAnswerCase{"FourteenBytes", Bytes(14, 0), true, AnswerVerdict::WrongLength}),
    [](const auto &info) { return std::string(info.param.name); });

// After the first answer counts, nothing is outstanding, so any further answer, even a correct
// echo of the frame, is NotAwaited until the next frame goes out.
TEST(Upload, OneAnswerCountsPerDatagramSent) {
    const CommandTable table = Rows(3);
    TableUpload up;
    up.start(1);
    const Bytes f0 = up.tick(table).send;
    EXPECT_EQ(up.onAnswer(ZeroAnswer(0), true, table).verdict, AnswerVerdict::Counted);
    EXPECT_EQ(up.onAnswer(ZeroAnswer(0), true, table).verdict, AnswerVerdict::NotAwaited);
    EXPECT_EQ(up.onAnswer(Echo(f0, 0), true, table).verdict, AnswerVerdict::NotAwaited);
    EXPECT_EQ(up.transferIndex(), 1);
}

// With zero answers the module has shown no echo, so each zero answer to a row frame counts. At
// the end frame only code 0xFF ends the run, and code 0x00 is Unknown.
TEST(Upload, AModuleThatDoesNotEchoStillWorks) {
    const CommandTable table = Rows(3);
    TableUpload up;
    up.start(2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(up.tick(table).send, UploadFrame(table[static_cast<std::size_t>(i)], 3));
        EXPECT_EQ(up.onAnswer(ZeroAnswer(0), true, table).verdict, AnswerVerdict::Counted);
    }
    EXPECT_EQ(up.tick(table).send, UploadEndFrame(3, 3));
    EXPECT_EQ(up.onAnswer(ZeroAnswer(0x00), true, table).verdict, AnswerVerdict::Unknown)
        << "an acknowledgement is no confirmation of the end frame";
    EXPECT_EQ(up.onAnswer(ZeroAnswer(0xFF), true, table).end, TransferEnd::Succeeded);
}

// The inserted row is all zeros, so bytes 2-7 of its echo are zeros as well. A zero answer
// therefore fits this frame, and counts even though the module is known to echo.
TEST(Upload, AnEchoingModuleMayAcknowledgeAnAllZeroFrameWithZeros) {
    CommandTable table = Rows(2);
    table.insert(table.begin() + 1, Row("0", "0", "0", kRO));
    TableUpload up;
    up.start(1);
    up.onAnswer(Echo(up.tick(table).send, 0), true, table);
    ASSERT_EQ(up.tick(table).send, UploadFrame(table[1], 2));
    EXPECT_EQ(up.onAnswer(ZeroAnswer(0), true, table).verdict, AnswerVerdict::Counted);
}

// Three of four rows were acknowledged when the table drops to two. The next tick sees every
// current row as done, reports a count of 2 and sends the end frame for 2 rows.
TEST(Upload, ATableThatShrinksClosesWithTheEndFrameForItsCurrentCount) {
    CommandTable table = Rows(4);
    TableUpload up;
    up.start(1);
    for (int i = 0; i < 3; ++i)
        up.onAnswer(Echo(up.tick(table).send, 0), true, table);
    table.resize(2);
    const auto s = up.tick(table);
    EXPECT_EQ(s.send, UploadEndFrame(2, 2));
    EXPECT_EQ(s.allRowsAcknowledged, 2u);
    EXPECT_EQ(up.onAnswer(Echo(s.send, 0xFF), true, table).end, TransferEnd::Succeeded);
}

// The tick compares the index with the current table each time. A row added while closing is sent
// before the end frame, a confirmation of the earlier end frame no longer counts, and the new end
// frame carries the new count.
TEST(Upload, RowsAddedWhileClosingAreSentBeforeTheEnd) {
    CommandTable table = Rows(1);
    TableUpload up;
    up.start(1);
    up.onAnswer(Echo(up.tick(table).send, 0), true, table);
    EXPECT_EQ(up.tick(table).send, UploadEndFrame(1, 2));
    table.push_back(Row("1", "9", "900", kRW));
    const Bytes f1 = up.tick(table).send;
    EXPECT_EQ(f1, UploadFrame(table[1], 2));
    EXPECT_EQ(up.onAnswer(ZeroAnswer(0xFF), true, table).verdict, AnswerVerdict::Unknown)
        << "the confirmation of the earlier end frame no longer counts";
    up.onAnswer(Echo(f1, 0), true, table);
    EXPECT_EQ(up.tick(table).send, UploadEndFrame(2, 2));
}

// In fast pace an echo that counts carries the next datagram with it. The next tick is skipped
// because that datagram has just gone out, and the tick after repeats it. The last echo brings the
// end frame at once, and its confirmation ends the run with nothing to send.
TEST(Upload, FastPaceSendsTheNextFrameWithTheAnswerAndRepeatsOnlyAfterAWholeTick) {
    const CommandTable table = Rows(2);
    TableUpload up;
    up.start(1, Pace::Fast);
    const Bytes f0 = up.tick(table).send;
    auto s = up.onAnswer(Echo(f0, 0), true, table);
    EXPECT_EQ(s.send, UploadFrame(table[1], 2));
    EXPECT_TRUE(up.tick(table).send.empty()) << "sent just now: not repeated at once";
    EXPECT_EQ(up.tick(table).send, UploadFrame(table[1], 2)) << "unanswered for a whole tick";
    s = up.onAnswer(Echo(UploadFrame(table[1], 2), 0), true, table);
    EXPECT_EQ(s.allRowsAcknowledged, 2u);
    EXPECT_EQ(s.send, UploadEndFrame(2, 2));
    s = up.onAnswer(Echo(s.send, 0xFF), true, table);
    EXPECT_EQ(s.end, TransferEnd::Succeeded);
    EXPECT_TRUE(s.send.empty());
}

// A zero answer cannot show which frame it answers, so fast pace does not send at once. The next
// row goes out on the tick and is repeated on each tick while it stays unanswered.
TEST(Upload, FastPaceWaitsForTheTickWhileTheModuleHasNotEchoed) {
    const CommandTable table = Rows(3);
    TableUpload up;
    up.start(1, Pace::Fast);
    up.tick(table);
    const auto s = up.onAnswer(ZeroAnswer(0), true, table);
    EXPECT_EQ(s.verdict, AnswerVerdict::Counted);
    EXPECT_TRUE(s.send.empty());
    EXPECT_EQ(up.tick(table).send, UploadFrame(table[1], 2));
    EXPECT_EQ(up.tick(table).send, UploadFrame(table[1], 2));
}

// In fast pace the next frame is built inside onAnswer, so the bad register cell ends the run from
// the answer, not from a tick.
TEST(Upload, FastPaceStopsSilentlyWhenTheNextRowCannotBeSent) {
    CommandTable table = Rows(2);
    table[1].regAddress = "x";
    TableUpload up;
    up.start(1, Pace::Fast);
    const auto s = up.onAnswer(Echo(up.tick(table).send, 0), true, table);
    EXPECT_EQ(s.end, TransferEnd::TickFailed);
    EXPECT_TRUE(s.send.empty());
    EXPECT_FALSE(up.running());
}

// ---- Download, tick by tick ---------------------------------------------------------------------

TEST(Download, ThreeRowsFromPort1) {
    // The count text is passed again at every tick and read afresh. Each request asks for the
    // current index and is repeated until a reply counts. In this pace the last reply reports no
    // end; the following tick finds every row received and reports success.
    TableDownload down;
    ASSERT_EQ(down.start(1, "3"), TableDownload::Start::Started);
    EXPECT_EQ(down.startCount(), 3);
    const Bytes r0{0x55, 0xAA, 0x00, 0x02, 0x0D, 0x0A};
    const Bytes r1{0x55, 0xAA, 0x01, 0x02, 0x0D, 0x0A};
    const Bytes r2{0x55, 0xAA, 0x02, 0x02, 0x0D, 0x0A};
    EXPECT_EQ(down.tick("3").send, r0);
    EXPECT_EQ(down.tick("3").send, r0);
    auto s = down.onAnswer(Reply(0, 1, 100, 0), true);
    EXPECT_EQ(s.row, Row("0", "1", "100", kRO));
    EXPECT_TRUE(s.send.empty());
    EXPECT_EQ(down.tick("3").send, r1);
    down.onAnswer(Reply(1, 1, 101, 1), true);
    EXPECT_EQ(down.tick("3").send, r2);
    s = down.onAnswer(Reply(2, 1, 102, 1), true);
    EXPECT_EQ(s.end, TransferEnd::None);
    s = down.tick("3");
    EXPECT_EQ(s.end, TransferEnd::Succeeded);
    EXPECT_TRUE(s.send.empty());
    EXPECT_FALSE(down.running());
    EXPECT_EQ(down.transferIndex(), 3);
}

TEST(Download, CountZeroEndsAtTheFirstTick) {
    TableDownload down;
    ASSERT_EQ(down.start(2, "0"), TableDownload::Start::Started);
    const auto s = down.tick("0");
    EXPECT_EQ(s.end, TransferEnd::Succeeded);
    EXPECT_TRUE(s.send.empty());
}

struct StartCase {
    const char *name;
    const char *count;
    TableDownload::Start result;
};

class DownloadStart : public ::testing::TestWithParam<StartCase> {};

// Only whole numbers start a run; a count above 255 is refused, while a negative count is
// accepted. The download is running exactly when the result is Started.
TEST_P(DownloadStart, ChecksTheCount) {
    TableDownload down;
    EXPECT_EQ(down.start(1, GetParam().count), GetParam().result);
    EXPECT_EQ(down.running(), GetParam().result == TableDownload::Start::Started);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, DownloadStart,
    ::testing::Values(StartCase{"Letters", "abc", TableDownload::Start::CountNotANumber},
                      StartCase{"Empty", "", TableDownload::Start::CountNotANumber},
                      StartCase{"Fraction", "2.5", TableDownload::Start::CountNotANumber},
                      StartCase{"Above255", "256", TableDownload::Start::TooManyRows},
                      StartCase{"Exactly255", "255", TableDownload::Start::Started},
                      StartCase{"Negative", "-1", TableDownload::Start::Started}),
    [](const auto &info) { return std::string(info.param.name); });

// Because the count is re-read at each tick, a text that is no longer a number ends the run with
// TickFailed and sends nothing.
TEST(Download, ACountThatStopsBeingANumberStopsTheTickSilently) {
    TableDownload down;
    down.start(1, "3");
    down.tick("3");
    const auto s = down.tick("x");
    EXPECT_EQ(s.end, TransferEnd::TickFailed);
    EXPECT_TRUE(s.send.empty());
    EXPECT_FALSE(down.running());
}

TEST(Download, ACountRaisedAbove255StopsBeforeTheNextRequest) {
    TableDownload down;
    down.start(1, "3");
    const auto s = down.tick("300");
    EXPECT_EQ(s.end, TransferEnd::TooManyRows);
    EXPECT_TRUE(s.send.empty());
}

// The sender is checked before the length. Once the reply for index 0 has counted, a repeat of it
// is NotAwaited; after the request for index 1, replies carrying order 0 or 2 are Stale and the
// index waits for order 1.
TEST(Download, StaleDuplicatedAndForeignRepliesAddNoRow) {
    TableDownload down;
    down.start(1, "3");
    down.tick("3");
    EXPECT_EQ(down.onAnswer(Reply(0, 1, 100, 0), false).verdict, AnswerVerdict::NotFromModule);
    EXPECT_EQ(down.onAnswer(Bytes(13, 0), true).verdict, AnswerVerdict::WrongLength);
    EXPECT_EQ(down.onAnswer(Reply(0, 1, 100, 0), true).verdict, AnswerVerdict::Counted);
    EXPECT_EQ(down.onAnswer(Reply(0, 1, 100, 0), true).verdict, AnswerVerdict::NotAwaited);
    down.tick("3");
    EXPECT_EQ(down.onAnswer(Reply(0, 1, 100, 0), true).verdict, AnswerVerdict::Stale);
    EXPECT_EQ(down.onAnswer(Reply(2, 1, 102, 0), true).verdict, AnswerVerdict::Stale);
    EXPECT_EQ(down.transferIndex(), 1);
    EXPECT_EQ(down.onAnswer(Reply(1, 1, 101, 0), true).verdict, AnswerVerdict::Counted);
}

// The first reply carries order 7 for index 0 and still counts, and so does order 9 for index 1.
// Replies are taken one per request, and fast pace falls back to the tick because the reply does
// not show which index it answers.
TEST(Download, AModuleThatSendsOtherOrderNumbersStillWorksOneRowPerTick) {
    TableDownload down;
    down.start(1, "2", Pace::Fast);
    down.tick("2");
    auto s = down.onAnswer(Reply(7, 1, 100, 0), true);
    EXPECT_EQ(s.row, Row("7", "1", "100", kRO)) << "the module's order number is kept";
    EXPECT_TRUE(s.send.empty()) << "no fast pace without the index in the reply";
    down.tick("2");
    s = down.onAnswer(Reply(9, 1, 101, 0), true);
    EXPECT_EQ(s.verdict, AnswerVerdict::Counted);
    EXPECT_EQ(down.tick("2").end, TransferEnd::Succeeded);
}

// Unlike the exact pace, the last reply ends the run at once instead of waiting for a tick. Port 2
// gives selector 3 in each request.
TEST(Download, FastPaceAsksForTheNextRowWithTheReplyAndEndsWithTheLast) {
    TableDownload down;
    down.start(2, "2", Pace::Fast);
    EXPECT_EQ(down.tick("2").send, DownloadRequest(0, 3));
    auto s = down.onAnswer(Reply(0, 1, 100, 0), true);
    EXPECT_EQ(s.send, DownloadRequest(1, 3));
    EXPECT_TRUE(down.tick("2").send.empty());
    EXPECT_EQ(down.tick("2").send, DownloadRequest(1, 3));
    s = down.onAnswer(Reply(1, 1, 101, 1), true);
    EXPECT_TRUE(s.row);
    EXPECT_EQ(s.end, TransferEnd::Succeeded);
    EXPECT_FALSE(down.running());
}

// ---- Both exchanges over a faulty line ----------------------------------------------------------

// A module and the line to it, simulated in virtual time: rows are stored by their order byte,
// the end frame sets the count; datagrams are lost both ways; answers are duplicated, delayed,
// or held back until the next datagram arrives and then sent after that datagram's own answer
// (late and reordered).
struct LineFaults {
    // Probabilities from 0 to 1, each drawn per datagram or answer; maxDelayMs bounds the extra
    // delay added to a delayed answer.
    double drop = 0, duplicate = 0, delay = 0, hold = 0;
    int maxDelayMs = 0;
};

class FaultyModule {
  public:
    FaultyModule(bool echo, LineFaults faults, std::uint64_t seed)
        : echo_(echo), faults_(faults), rng_(seed) {}

    // A held answer goes out right after the answer to the next datagram, which is never held.
    void receive(const Bytes &d, int now) {
        // A datagram lost here also leaves earlier held answers held, until a datagram does
        // arrive.
        if (chance(faults_.drop))
            return; // lost on the way to the module
        std::vector<Bytes> held;
        held.swap(held_);
        if (auto answer = answerTo(d))
            deliver(*answer, now, held.empty());
        for (const Bytes &h : held)
            queue_.emplace(now + 2, h);
    }

    // Answers due by `now`, in their order.
    std::vector<Bytes> due(int now) {
        std::vector<Bytes> out;
        // std::multimap keeps entries with equal times in insertion order, so duplicates and held
        // answers come out in the order they were queued.
        while (!queue_.empty() && queue_.begin()->first <= now) {
            out.push_back(queue_.begin()->second);
            queue_.erase(queue_.begin());
        }
        return out;
    }

    // Indexed by the order byte of the row frame.
    std::vector<std::array<std::uint8_t, 4>> rows; // slave, reg hi, reg lo, type
    // Stays -1 until an end frame arrives, so a run that never confirmed its end fails the count
    // check.
    int count = -1;

  private:
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

    // A 13-byte datagram is an upload frame, or an end frame when byte 8 is 0xFF. A module that
    // does not echo zeroes bytes 2-7 of its answer. A 6-byte request is answered only for an index
    // already stored, and any other datagram gets no answer, leaving the repeat to the tick.
    std::optional<Bytes> answerTo(const Bytes &d) {
        if (d.size() == 13) {
            Bytes a(d.begin(), d.begin() + 8);
            if (!echo_)
                std::fill(a.begin() + 2, a.end(), 0);
            if (d[8] == 0xFF) {
                count = d[9];
                // The end frame cuts or extends the stored rows to its count, so rows beyond the
                // count are dropped before the download.
                rows.resize(d[9]);
                a.push_back(0xFF);
            } else {
                if (d[2] >= rows.size())
                    rows.resize(d[2] + 1u);
                rows[d[2]] = {d[3], d[4], d[5], d[7]};
                a.push_back(0x00);
            }
            a.insert(a.end(), {0x00, d[10], 0x0D, 0x0A});
            return a;
        }
        if (d.size() == 6 && d[2] < rows.size()) {
            const auto &r = rows[d[2]];
            // Byte 9 of the reply repeats the request's port selector byte.
            return Bytes{0x55, 0xAA, d[2], r[0], r[1], r[2], 0x00, r[3], 0x00, d[3], 0x0D, 0x0A};
        }
        return std::nullopt;
    }

    void deliver(const Bytes &a, int now, bool mayHold) {
        // Drop, duplicate and hold are drawn in a fixed order for every answer, so a seed always
        // gives the same pattern. A held answer is stored once, even when the duplicate draw
        // fired.
        if (chance(faults_.drop))
            return;
        const int copies = chance(faults_.duplicate) ? 2 : 1;
        if (chance(faults_.hold) && mayHold) {
            held_.push_back(a);
            return;
        }
        // One millisecond of transit, plus, for a delayed answer, a uniform 0..maxDelayMs. Equal
        // times keep the copies together.
        const int at =
            now + 1 +
            (chance(faults_.delay) ? std::uniform_int_distribution<int>(0, faults_.maxDelayMs)(rng_)
                                   : 0);
        for (int c = 0; c < copies; ++c)
            queue_.emplace(at, a);
    }

    bool echo_;
    LineFaults faults_;
    std::mt19937_64 rng_;
    std::multimap<int, Bytes> queue_;
    std::vector<Bytes> held_;
};

constexpr int kTickMs = 100;
// Each loop iteration below advances virtual time by one millisecond; the download loop allows
// twice this because its time continues from the upload.
constexpr int kLimitMs = 10'000'000; // virtual time; bounds every run

struct LineCase {
    const char *name;
    bool echo;
    Pace pace;
    LineFaults faults;
};

// Prints only the case name, so gtest reports show a readable parameter instead of raw bytes.
void PrintTo(const LineCase &c, std::ostream *os) {
    *os << c.name;
}

class OverAFaultyLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(OverAFaultyLine, UploadThenDownloadGiveBackExactlyTheTable) {
    const LineCase &c = GetParam();
    // Twenty seeds give twenty different fault patterns; a failure names its seed through the
    // trace.
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        FaultyModule module(c.echo, c.faults, seed);
        const CommandTable table = Rows(40);

        TableUpload up;
        // Port 2, so every datagram carries selector 3.
        up.start(2, c.pace);
        int now = 0;
        int acknowledged = -1;
        bool done = false;
        while (!done && now < kLimitMs) {
            ++now;
            // Answers due at this millisecond are handed over before the tick, so a tick only
            // repeats a datagram that is still unanswered at that moment.
            for (const Bytes &a : module.due(now)) {
                const auto s = up.onAnswer(a, true, table);
                if (s.allRowsAcknowledged)
                    acknowledged = static_cast<int>(*s.allRowsAcknowledged);
                if (!s.send.empty())
                    module.receive(s.send, now);
                // Answers still in the same batch are fed in after success and must be ignored
                // without harm.
                done = done || s.end == TransferEnd::Succeeded;
            }
            if (!done && now % kTickMs == 0) {
                const auto s = up.tick(table);
                // On this line the upload may only ever succeed; any other end, such as
                // TickFailed, fails the case at once.
                ASSERT_EQ(s.end, TransferEnd::None);
                if (!s.send.empty())
                    module.receive(s.send, now);
            }
        }
        ASSERT_TRUE(done);
        EXPECT_EQ(acknowledged, 40);
        // Checks what the module stored from the end frame, not just what the upload believes was
        // confirmed.
        ASSERT_EQ(module.count, 40);

        // The download reuses the same module and its queue, so late or duplicated upload answers
        // can still arrive here and must be turned away, for example by their 13-byte length.
        TableDownload down;
        ASSERT_EQ(down.start(2, "40", c.pace), TableDownload::Start::Started);
        CommandTable received;
        done = false;
        while (!done && now < 2 * kLimitMs) {
            ++now;
            for (const Bytes &a : module.due(now)) {
                const auto s = down.onAnswer(a, true);
                if (s.row)
                    received.push_back(*s.row);
                if (!s.send.empty())
                    module.receive(s.send, now);
                done = done || s.end == TransferEnd::Succeeded;
            }
            if (!done && now % kTickMs == 0) {
                const auto s = down.tick("40");
                if (!s.send.empty())
                    module.receive(s.send, now);
                done = s.end == TransferEnd::Succeeded;
            }
        }
        ASSERT_TRUE(done);
        // Rows must arrive exactly once and in table order; a duplicate or stale reply that
        // counted would shift or lengthen the received list.
        ASSERT_EQ(received.size(), table.size());
        for (std::size_t i = 0; i < table.size(); ++i) {
            CommandRow expected = table[i];
            expected.name.clear(); // the module keeps no names
            ASSERT_EQ(received[i], expected) << "row " << i;
        }
    }
}

// Modules that echo survive any delay; a module that does not echo survives answers that come
// back within the next tick or are held back until the next datagram.
INSTANTIATE_TEST_SUITE_P(
    Lines, OverAFaultyLine,
    ::testing::Values(
        LineCase{"CleanExact", true, Pace::Exact, {}}, LineCase{"CleanFast", true, Pace::Fast, {}},
        LineCase{"EchoExactAllFaults", true, Pace::Exact, {0.2, 0.2, 0.3, 0.2, 450}},
        LineCase{"EchoFastAllFaults", true, Pace::Fast, {0.2, 0.2, 0.3, 0.2, 450}},
        LineCase{"NoEchoExactDropDuplicateHold", false, Pace::Exact, {0.2, 0.2, 0.3, 0.2, 90}},
        LineCase{"NoEchoFastDropDuplicateHold", false, Pace::Fast, {0.2, 0.2, 0.3, 0.2, 90}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tolvane
