// Command table transfer: the datagrams byte for byte, both exchanges tick by tick, and the
// matching rules that keep the row sequence exact under lost, late and repeated answers.
#include "command_table/table_transfer.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "protocol/module_params.h"

namespace tolvane {
namespace {

// The two type texts the table knows: kRW becomes type byte 01 and kRO becomes 00.
const std::string kRW = "读写";
const std::string kRO = "只读";

// Unlike the other test files, the slave comes before the register here and the name is last and
// optional.
CommandRow Row(std::string order, std::string slave, std::string reg, std::string type,
               std::string name = {}) {
    return CommandRow{std::move(order), std::move(name), std::move(slave), std::move(reg),
                      std::move(type)};
}

// Row i has order i, slave 1 + i % 7, register 100 + i, and is read-only when i is even and
// read-write when odd; for example, row 1 is (1, 2, 101, read-write).
CommandTable Rows(int n) {
    CommandTable t;
    for (int i = 0; i < n; ++i)
        t.push_back(Row(std::to_string(i), std::to_string(1 + i % 7), std::to_string(100 + i),
                        i % 2 ? kRW : kRO, "R" + std::to_string(i)));
    return t;
}

// Row i of Rows() as its upload frame, written out: order, slave, register (high byte first),
// 00, type (01 read-write, 00 read-only), 00 00, port selector (02 port 1, 03 port 2).
Bytes RowsFrame(int i, std::uint8_t selector) {
    // For example, i = 1 gives register 101, sent as 0x00 0x65, and type byte 1.
    const int reg = 100 + i;
    return {0x55,
            0xAA,
            static_cast<std::uint8_t>(i),
            static_cast<std::uint8_t>(1 + i % 7),
            static_cast<std::uint8_t>(reg >> 8),
            static_cast<std::uint8_t>(reg & 0xFF),
            0x00,
            static_cast<std::uint8_t>(i % 2),
            0x00,
            0x00,
            selector,
            0x0D,
            0x0A};
}

// The end frame: zeros, FF, the row count, the port selector.
Bytes EndFrame(std::uint8_t count, std::uint8_t selector) {
    return {0x55, 0xAA, 0, 0, 0, 0, 0, 0, 0xFF, count, selector, 0x0D, 0x0A};
}

// The download request for row `index`.
Bytes RowRequest(std::uint8_t index, std::uint8_t selector) {
    return {0x55, 0xAA, index, selector, 0x0D, 0x0A};
}

// The answer of an echoing module: bytes 0-7 of the request, then the code.
Bytes Echo(const Bytes &frame, std::uint8_t code) {
    if (frame.size() != 13)
        return {}; // nothing was sent: nothing to echo
    // Bytes 0 to 7 are copied, then the code at byte 8, a zero, the selector from byte 10, and CR
    // LF: 13 bytes, like the frame.
    Bytes a(frame.begin(), frame.begin() + 8);
    a.insert(a.end(), {code, 0x00, frame[10], 0x0D, 0x0A});
    return a;
}

// A 13-byte answer with only the code set and a zero selector; it stands for a module that
// acknowledges without echoing the frame.
Bytes ZeroAnswer(std::uint8_t code) {
    return {0x55, 0xAA, 0, 0, 0, 0, 0, 0, code, 0, 0, 0x0D, 0x0A};
}

// A 12-byte download reply: byte 2 is the order the module reports, bytes 4 and 5 the register
// high byte first, byte 7 the type, and bytes 8 and 9 hold 00 02.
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

// As the cases show, PortSelectorOf(1) is 0x02 and PortSelectorOf(2) is 0x03.
TEST_P(UploadFrameBytes, AreExact) {
    const FrameCase &c = GetParam();
    EXPECT_EQ(UploadFrame(c.row, PortSelectorOf(c.port)), c.bytes);
}

// Only the read-write text gives type byte 01; read-only, "0" and "" all give 00. Large numbers
// keep their low bits: 258 gives 0x02, 300 gives 0x2C, and 70000 = 0x11170 gives 0x11 0x70.
// Negative numbers wrap: -1 gives FF, -2 gives FE, and register -1 gives FF FF. The name is never
// sent.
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

// The end frame carries the row count at byte 9 (255 is 0xFF). A download request is 6 bytes:
// header, row index, selector, CR LF.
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

// Bytes 2 and 3 give order and slave, and bytes 4 and 5 the register (0x012C = 300). Type byte 01
// means read-write, 00 read-only, and any other value leaves the type empty. The last case shows
// that the header, byte 6 and bytes 8 to 11 are not checked, while all-FF fields give 255, 255 and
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

// Only 12-byte replies are parsed: 11 and 13 bytes both give no row.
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

// UploadFrame must throw for the bad row itself. Appended after Rows(2), it sits at index 2, so
// the message must name row 2 as "第 2 行" and also mention the column or the offending text.
TEST_P(UnsendableCell, IsNamedWithRowAndText) {
    const BadCellCase &c = GetParam();
    EXPECT_THROW(UploadFrame(c.row, 2), Failure);
    CommandTable table = Rows(2);
    table.push_back(c.row);
    const auto message = FindUnsendableCell(table);
    ASSERT_TRUE(message);
    EXPECT_NE(message->text.find("第 2 行"), std::string::npos) << message->text;
    EXPECT_NE(message->text.find(c.mentions), std::string::npos) << message->text;
}

// An empty or lettered order or slave and a fractional register all count as unsendable; the
// message names the column for "x1" and "" and quotes the text for "abc" and "1.5".
INSTANTIATE_TEST_SUITE_P(
    Cells, UnsendableCell,
    ::testing::Values(BadCellCase{"OrderLetters", Row("x1", "1", "1", kRO), "指令编号"},
                      BadCellCase{"SlaveEmpty", Row("2", "", "1", kRO), "从站地址"},
                      BadCellCase{"SlaveLetters", Row("2", "abc", "1", kRO), "abc"},
                      BadCellCase{"RegisterFraction", Row("2", "1", "1.5", kRO), "1.5"}),
    [](const auto &info) { return std::string(info.param.name); });

// 101 numeric rows give no message; surrounding blanks and a leading + or - are accepted, and an
// empty type is not checked.
TEST(TransferDatagrams, AWholeTableOfNumbersIsSendable) {
    EXPECT_FALSE(FindUnsendableCell(Rows(101)));
    EXPECT_FALSE(FindUnsendableCell({Row(" 7 ", "+1", "-3", "")}));
}

// Only the sender's address is compared, never its port. The IPv4-mapped IPv6 form of the module's
// address also counts, while an empty text or an octet of 256 is no match.
TEST(TransferDatagrams, AnswersCountOnlyFromTheModulesAddressWhateverItsPort) {
    const Ipv4Address module{{127, 0, 0, 2}};
    EXPECT_TRUE(SentByModule("127.0.0.2", module));
    EXPECT_TRUE(SentByModule("::ffff:127.0.0.2", module));
    EXPECT_FALSE(SentByModule("127.0.0.3", module));
    EXPECT_FALSE(SentByModule("", module));
    EXPECT_FALSE(SentByModule("127.0.0.256", module));
    // A module's address is a value parsed where its text enters: no text is one.
    EXPECT_FALSE(Ipv4Address::FromText(""));
    EXPECT_FALSE(Ipv4Address::FromText("127.0.0.256"));
}

// ---- Upload, tick by tick -----------------------------------------------------------------------

TEST(Upload, RowsOneTickEachThenTheEndFrameUntilConfirmed) {
    // At the default exact pace a tick sends the outstanding frame or repeats it. An answer only
    // counts the row, and the next tick sends the next row. After the last row,
    // allRowsAcknowledged gives the count and closing() turns true. The end frame then repeats
    // each tick until an answer with code FF confirms it.
    const CommandTable table = Rows(2);
    TableUpload up;
    up.start(1);
    const Bytes f0 = RowsFrame(0, 2);
    const Bytes f1 = RowsFrame(1, 2);
    const Bytes end = EndFrame(2, 2);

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
    // The end frame is confirmed by its echo carrying code FF at byte 8.
    s = up.onAnswer(Echo(end, 0xFF), true, table);
    EXPECT_EQ(s.end, TransferEnd::Succeeded);
    EXPECT_FALSE(up.running());
    EXPECT_FALSE(up.closing());
    EXPECT_TRUE(up.tick(table).send.empty());
    // The index stays at the row count after success, and the selector 2 reflects the start on
    // port 1.
    EXPECT_EQ(up.transferIndex(), 2) << "kept after the end";
    EXPECT_EQ(up.portSelector(), 2);
}

// allRowsAcknowledged is set only by the fifth answer, and the end frame carries the count 5 at
// byte 9 and selector 2.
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

// start() never looks at the table, so an empty table ends only at the first tick, with
// NothingToUpload and nothing sent.
TEST(Upload, EmptyTableEndsAtTheFirstTickWithoutSending) {
    TableUpload up;
    up.start(2);
    EXPECT_TRUE(up.running()) << "the start refuses nothing";
    const auto s = up.tick({});
    EXPECT_EQ(s.end, TransferEnd::NothingToUpload);
    EXPECT_TRUE(s.send.empty());
    EXPECT_FALSE(up.running());
}

// The count must fit byte 9 of the end frame, so 256 rows are refused at the first tick with a
// message quoting 256 and 255. After a fresh start, 255 rows send a 13-byte frame.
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

// Row 0 goes out and counts. Building row 1's frame then fails on the empty slave, so the tick
// ends with TickFailed and sends nothing. The index stays 1, and later answers get NotRunning.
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

// start() resets the index to 0 and forgets the outstanding frame. The old echo is NotAwaited, and
// the first tick of the new run sends row 0 with selector 3 for port 2.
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
    EXPECT_EQ(up.tick(table).send, RowsFrame(0, 3));
}

// One answer offered against row 1's outstanding frame, with whether it came from the module and
// the verdict it must get.
struct IgnoredAnswerCase {
    const char *name;
    Bytes answer; // against an outstanding frame of row 1 of Rows(3), after row 0 counted
    bool fromModule;
    AnswerVerdict verdict;
};

class UploadIgnores : public ::testing::TestWithParam<IgnoredAnswerCase> {};

// Once row 0 is echoed the module counts as echoing. Each ignored answer must send nothing and
// leave the index at 1, and the next tick repeats f1.
TEST_P(UploadIgnores, AndTheSameFrameGoesAgain) {
    const CommandTable table = Rows(3);
    TableUpload up;
    up.start(1);
    up.onAnswer(Echo(up.tick(table).send, 0), true, table); // the module is known to echo
    const Bytes f1 = up.tick(table).send;
    ASSERT_EQ(f1, RowsFrame(1, 2));
    const auto s = up.onAnswer(GetParam().answer, GetParam().fromModule, table);
    EXPECT_EQ(s.verdict, GetParam().verdict);
    EXPECT_TRUE(s.send.empty());
    EXPECT_EQ(up.transferIndex(), 1);
    EXPECT_EQ(up.tick(table).send, f1);
}

const CommandTable kThree = Rows(3);

// Code 01 is Unknown. Echoes of row 0 or row 2 differ from the outstanding frame in bytes 0 to 7
// and are Stale. All zeros from a module known to echo are Stale. Code FF is Unknown while a row
// frame is outstanding. A foreign sender gives NotFromModule. 12 or 14 bytes give WrongLength,
// since only 13-byte answers are accepted.
INSTANTIATE_TEST_SUITE_P(
    Answers, UploadIgnores,
    ::testing::Values(
        IgnoredAnswerCase{"CodeOne", Echo(RowsFrame(1, 2), 0x01), true, AnswerVerdict::Unknown},
        IgnoredAnswerCase{"EchoOfAnEarlierFrame", Echo(RowsFrame(0, 2), 0x00), true,
                          AnswerVerdict::Stale},
        IgnoredAnswerCase{"EchoOfALaterFrame", Echo(RowsFrame(2, 2), 0x00), true,
                          AnswerVerdict::Stale},
        IgnoredAnswerCase{"ZerosFromAModuleKnownToEcho", ZeroAnswer(0x00), true,
                          AnswerVerdict::Stale},
        IgnoredAnswerCase{"EndConfirmationForARowFrame", ZeroAnswer(0xFF), true,
                          AnswerVerdict::Unknown},
        IgnoredAnswerCase{"FromAnotherSender", Echo(RowsFrame(1, 2), 0x00), false,
                          AnswerVerdict::NotFromModule},
        IgnoredAnswerCase{"TwelveBytes", Bytes(12, 0), true, AnswerVerdict::WrongLength},
        IgnoredAnswerCase{"FourteenBytes", Bytes(14, 0), true, AnswerVerdict::WrongLength}),
    [](const auto &info) { return std::string(info.param.name); });

// The module has not echoed yet, so zeros count for row 0. After that nothing is outstanding until
// the next tick, so a second zero answer and the late echo are both NotAwaited and the index stays
// 1.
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

// Zero answers count for every row of a module that never echoes. At the end only code FF
// confirms, while code 00 is Unknown.
TEST(Upload, AModuleThatDoesNotEchoStillWorks) {
    const CommandTable table = Rows(3);
    TableUpload up;
    up.start(2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(up.tick(table).send, RowsFrame(i, 3));
        EXPECT_EQ(up.onAnswer(ZeroAnswer(0), true, table).verdict, AnswerVerdict::Counted);
    }
    EXPECT_EQ(up.tick(table).send, EndFrame(3, 3));
    EXPECT_EQ(up.onAnswer(ZeroAnswer(0x00), true, table).verdict, AnswerVerdict::Unknown)
        << "an acknowledgement is no confirmation of the end frame";
    EXPECT_EQ(up.onAnswer(ZeroAnswer(0xFF), true, table).end, TransferEnd::Succeeded);
}

// The inserted row has order, slave, register and type all 0, so its frame's bytes 2 to 9 are
// zero. A zero answer then matches its echo and counts even though the module is known to echo.
TEST(Upload, AnEchoingModuleMayAcknowledgeAnAllZeroFrameWithZeros) {
    CommandTable table = Rows(2);
    table.insert(table.begin() + 1, Row("0", "0", "0", kRO));
    TableUpload up;
    up.start(1);
    up.onAnswer(Echo(up.tick(table).send, 0), true, table);
    ASSERT_EQ(up.tick(table).send, (Bytes{0x55, 0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x0D, 0x0A}));
    EXPECT_EQ(up.onAnswer(ZeroAnswer(0), true, table).verdict, AnswerVerdict::Counted);
}

// Three rows are acknowledged and the table shrinks to two, so index 3 is past the end. The next
// tick reports 2 rows acknowledged and sends the end frame with count 2.
TEST(Upload, ATableThatShrinksClosesWithTheEndFrameForItsCurrentCount) {
    CommandTable table = Rows(4);
    TableUpload up;
    up.start(1);
    for (int i = 0; i < 3; ++i)
        up.onAnswer(Echo(up.tick(table).send, 0), true, table);
    table.resize(2);
    const auto s = up.tick(table);
    EXPECT_EQ(s.send, EndFrame(2, 2));
    EXPECT_EQ(s.allRowsAcknowledged, 2u);
    EXPECT_EQ(up.onAnswer(Echo(s.send, 0xFF), true, table).end, TransferEnd::Succeeded);
}

// After the end frame for one row is sent, a row is appended. The next tick sends it (register 900
// = 0x0384, type 01) in place of the end frame, so the earlier FF confirmation is Unknown. Once
// row 1 is echoed, the end frame carries count 2.
TEST(Upload, RowsAddedWhileClosingAreSentBeforeTheEnd) {
    CommandTable table = Rows(1);
    TableUpload up;
    up.start(1);
    up.onAnswer(Echo(up.tick(table).send, 0), true, table);
    EXPECT_EQ(up.tick(table).send, EndFrame(1, 2));
    table.push_back(Row("1", "9", "900", kRW));
    const Bytes f1 = up.tick(table).send;
    EXPECT_EQ(
        f1, (Bytes{0x55, 0xAA, 0x01, 0x09, 0x03, 0x84, 0x00, 0x01, 0x00, 0x00, 0x02, 0x0D, 0x0A}));
    EXPECT_EQ(up.onAnswer(ZeroAnswer(0xFF), true, table).verdict, AnswerVerdict::Unknown)
        << "the confirmation of the earlier end frame no longer counts";
    up.onAnswer(Echo(f1, 0), true, table);
    EXPECT_EQ(up.tick(table).send, EndFrame(2, 2));
}

// At fast pace an echo returns the next frame at once. Row 1 is sent at 4 ms with the 12 ms
// time-out, so wakeAt is 4 + 12 = 16 ms. A tick at 15 ms sends nothing, while a tick at 16 ms
// repeats row 1.
TEST(Upload, FastPaceSendsTheNextFrameWithTheAnswerAndRepeatsWhenOverdue) {
    using std::chrono::milliseconds;
    const CommandTable table = Rows(2);
    TableUpload up;
    up.start(1, Pace::Fast);
    const Bytes f0 = up.tick(table, milliseconds(0)).send;
    // Answered in 4 ms: the first round trip sets the time-out to 4 + 4 x 2 = 12 ms.
    auto s = up.onAnswer(Echo(f0, 0), true, table, milliseconds(4));
    EXPECT_EQ(s.send, RowsFrame(1, 2));
    ASSERT_TRUE(up.wakeAt());
    EXPECT_EQ(*up.wakeAt(), milliseconds(16));
    EXPECT_TRUE(up.tick(table, milliseconds(15)).send.empty()) << "not overdue yet";
    s = up.tick(table, milliseconds(16));
    EXPECT_EQ(s.send, RowsFrame(1, 2)) << "overdue: sent again";
    // sentBefore counts the earlier sends of the frame now repeated, and repeatsOfOutstanding also
    // reports one repeat.
    EXPECT_EQ(s.sentBefore, 1);
    EXPECT_EQ(up.repeatsOfOutstanding(), 1);
    // The answer at 18 ms counts the last row, and because the module echoes, the end frame comes
    // back with it rather than waiting for a tick.
    s = up.onAnswer(Echo(RowsFrame(1, 2), 0), true, table, milliseconds(18));
    EXPECT_EQ(s.allRowsAcknowledged, 2u);
    EXPECT_EQ(s.send, EndFrame(2, 2)) << "an echoing module needs no quiet time";
    EXPECT_EQ(up.onAnswer(Echo(RowsFrame(1, 2), 0), true, table, milliseconds(19)).verdict,
              AnswerVerdict::Unknown)
        << "the answer to the repeat comes late, while the end frame is outstanding";
    s = up.onAnswer(Echo(s.send, 0xFF), true, table, milliseconds(20));
    EXPECT_EQ(s.end, TransferEnd::Succeeded);
    EXPECT_TRUE(s.send.empty());
}

// A transfer object used again under a new driver whose clock starts at 0 (each fleet step
// has its own): the new transfer's time is its own, so a module whose answers carry nothing to
// match is still sent its next row at the next tick.
TEST(Upload, AnotherRunWithAClockFromZeroKeepsItsPace) {
    using std::chrono::milliseconds;
    const CommandTable table = Rows(2);
    TableUpload up;
    up.start(1);
    up.tick(table, milliseconds(30000)); // the first run ended 30 s into its clock
    up.start(2);
    EXPECT_EQ(up.tick(table, milliseconds(0)).send, RowsFrame(0, 3));
    EXPECT_EQ(up.onAnswer(ZeroAnswer(0), true, table, milliseconds(10)).verdict,
              AnswerVerdict::Counted);
    // The tick at 100 ms must send row 1 even though the earlier run last ticked at 30000 ms on
    // its own clock.
    EXPECT_EQ(up.tick(table, milliseconds(100)).send, RowsFrame(1, 3));
}

// The same for a download from a module whose replies carry stored order numbers.
TEST(Download, AnotherRunWithAClockFromZeroKeepsItsPace) {
    using std::chrono::milliseconds;
    TableDownload down;
    ASSERT_EQ(down.start(1, "2"), TableDownload::Start::Started);
    down.tick("2", milliseconds(30000));
    ASSERT_EQ(down.start(1, "2"), TableDownload::Start::Started);
    const Bytes first = down.tick("2", milliseconds(0)).send;
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(down.onAnswer(Reply(7, 1, 100, 0), true, milliseconds(10)).verdict,
              AnswerVerdict::Counted);
    const Bytes second = down.tick("2", milliseconds(150)).send;
    EXPECT_FALSE(second.empty());
    // The reply's order 7 is not the requested index 0, yet it counts, and the tick at 150 ms
    // moves on to row 1.
    EXPECT_NE(second, first) << "the next row is asked for, not the first again";
}

// The first answer is zeros, so the module is not known to echo. The fast pace sends nothing with
// the answer, and row 1 goes at the tick and repeats at the next.
TEST(Upload, FastPaceWaitsForTheTickWhileTheModuleHasNotEchoed) {
    const CommandTable table = Rows(3);
    TableUpload up;
    up.start(1, Pace::Fast);
    up.tick(table);
    const auto s = up.onAnswer(ZeroAnswer(0), true, table);
    EXPECT_EQ(s.verdict, AnswerVerdict::Counted);
    EXPECT_TRUE(s.send.empty());
    EXPECT_EQ(up.tick(table).send, RowsFrame(1, 2));
    EXPECT_EQ(up.tick(table).send, RowsFrame(1, 2));
}

// At fast pace the next frame is built inside onAnswer, so row 1's register "x" ends the upload
// there with TickFailed and nothing sent.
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
    // The count is given as text and parsed at start; startCount() reports 3. Each tick repeats
    // the request for row 0 until a reply arrives. The reply's row takes its order from byte 2,
    // and at exact pace the next request waits for the tick.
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
    EXPECT_EQ(down.tick("3").send, r1) << "its index in byte 2 tells a late reply apart";
    down.onAnswer(Reply(1, 1, 101, 1), true);
    EXPECT_EQ(down.tick("3").send, r2);
    s = down.onAnswer(Reply(2, 1, 102, 1), true);
    // At exact pace the third reply does not end the download; success is reported by the next
    // tick, which sends nothing and leaves the index at 3.
    EXPECT_EQ(s.end, TransferEnd::None);
    s = down.tick("3");
    EXPECT_EQ(s.end, TransferEnd::Succeeded);
    EXPECT_TRUE(s.send.empty());
    EXPECT_FALSE(down.running());
    EXPECT_EQ(down.transferIndex(), 3);
}

// The table knows two types, and an upload sends every other as 只读: a row of type 02 taken in
// would go back to the module as 00. The download stops at it, at either pace, naming it.
TEST(Download, ATypeByteOtherThan00Or01StopsTheDownloadNamingRowAndByte) {
    // Both paces must refuse row 1's type byte 02: no row, nothing sent, the download stopped, and
    // the message naming "第 1 行" and "寄存器类型字节是 02".
    for (const Pace pace : {Pace::Exact, Pace::Fast}) {
        SCOPED_TRACE(pace == Pace::Exact ? "exact" : "fast");
        TableDownload down;
        ASSERT_EQ(down.start(1, "3", pace), TableDownload::Start::Started);
        down.tick("3");
        EXPECT_EQ(down.onAnswer(Reply(0, 1, 100, 0), true).row, Row("0", "1", "100", kRO));
        down.tick("3");
        const auto s = down.onAnswer(Reply(1, 7, 300, 0x02), true);
        EXPECT_EQ(s.end, TransferEnd::RowRefused);
        EXPECT_FALSE(s.row);
        EXPECT_TRUE(s.send.empty());
        EXPECT_FALSE(down.running());
        EXPECT_NE(s.message.find("第 1 行"), std::string::npos) << s.message;
        EXPECT_NE(s.message.find("寄存器类型字节是 02"), std::string::npos) << s.message;
    }
}

// With count "0" the first tick succeeds without sending a request.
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

// Only Started leaves the download running.
TEST_P(DownloadStart, ChecksTheCount) {
    TableDownload down;
    EXPECT_EQ(down.start(1, GetParam().count), GetParam().result);
    EXPECT_EQ(down.running(), GetParam().result == TableDownload::Start::Started);
}

// The count must be whole-number text: letters, empty text and "2.5" give CountNotANumber, 256
// gives TooManyRows, and 255 and "-1" both start.
INSTANTIATE_TEST_SUITE_P(
    Counts, DownloadStart,
    ::testing::Values(StartCase{"Letters", "abc", TableDownload::Start::CountNotANumber},
                      StartCase{"Empty", "", TableDownload::Start::CountNotANumber},
                      StartCase{"Fraction", "2.5", TableDownload::Start::CountNotANumber},
                      StartCase{"Above255", "256", TableDownload::Start::TooManyRows},
                      StartCase{"Exactly255", "255", TableDownload::Start::Started},
                      StartCase{"Negative", "-1", TableDownload::Start::Started}),
    [](const auto &info) { return std::string(info.param.name); });

// Each tick parses the count text again, so "x" on the second tick ends with TickFailed and
// nothing sent.
TEST(Download, ACountThatStopsBeingANumberStopsTheTickSilently) {
    TableDownload down;
    down.start(1, "3");
    down.tick("3");
    const auto s = down.tick("x");
    EXPECT_EQ(s.end, TransferEnd::TickFailed);
    EXPECT_TRUE(s.send.empty());
    EXPECT_FALSE(down.running());
}

// The count rechecked at the first tick is 300, so the download stops with TooManyRows before any
// request goes out.
TEST(Download, ACountRaisedAbove255StopsBeforeTheNextRequest) {
    TableDownload down;
    down.start(1, "3");
    const auto s = down.tick("300");
    EXPECT_EQ(s.end, TransferEnd::TooManyRows);
    EXPECT_TRUE(s.send.empty());
}

// The foreign reply and the 13-byte reply are refused before matching. The first matching reply
// for row 0 counts, and a duplicate of it is NotAwaited.
TEST(Download, StaleDuplicatedAndForeignRepliesAddNoRow) {
    TableDownload down;
    down.start(1, "4");
    down.tick("4");
    EXPECT_EQ(down.onAnswer(Reply(0, 1, 100, 0), false).verdict, AnswerVerdict::NotFromModule);
    EXPECT_EQ(down.onAnswer(Bytes(13, 0), true).verdict, AnswerVerdict::WrongLength);
    EXPECT_EQ(down.onAnswer(Reply(0, 1, 100, 0), true).verdict, AnswerVerdict::Counted);
    EXPECT_EQ(down.onAnswer(Reply(0, 1, 100, 0), true).verdict, AnswerVerdict::NotAwaited);
    down.tick("4");
    EXPECT_EQ(down.onAnswer(Reply(1, 1, 101, 0), true).verdict, AnswerVerdict::Counted);
    // Two replies whose byte 2 equalled the requested index put the index rule in force, reported
    // as "序号".
    EXPECT_EQ(down.exchange().rulesInForce(), "序号") << "two replies carried the index";
    down.tick("4");
    // With row 2 requested under the index rule, replies for rows 1 and 3 are Stale and the index
    // stays 2 until the reply for row 2 counts.
    EXPECT_EQ(down.onAnswer(Reply(1, 1, 101, 0), true).verdict, AnswerVerdict::Stale);
    EXPECT_EQ(down.onAnswer(Reply(3, 1, 103, 0), true).verdict, AnswerVerdict::Stale);
    EXPECT_EQ(down.transferIndex(), 2);
    EXPECT_EQ(down.onAnswer(Reply(2, 1, 102, 0), true).verdict, AnswerVerdict::Counted);
}

// Byte 2 never equals the requested index, so the module's order 7 is kept in the row and the fast
// pace falls back to one row per tick. The second reply reaches the count of 2 and ends the
// download at once.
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
    EXPECT_EQ(s.end, TransferEnd::Succeeded);
}

// At port 2 every request carries selector 3. The first reply's byte 2 (5) is not the index, so
// nothing is sent with it. wakeAt is 7 ms, 5 ms after that reply.
TEST(Download, FastPaceAsksForTheNextRowWithTheReplyOnceTheIndexIsKnownAndEndsWithTheLast) {
    using std::chrono::milliseconds;
    TableDownload down;
    down.start(2, "3", Pace::Fast);
    EXPECT_EQ(down.tick("3", milliseconds(0)).send, RowRequest(0, 3));
    auto s = down.onAnswer(Reply(5, 1, 100, 0), true, milliseconds(2));
    EXPECT_TRUE(s.send.empty()) << "byte 2 is no index: a quiet time for a duplicate";
    EXPECT_EQ(down.wakeAt(), milliseconds(7));
    EXPECT_EQ(down.tick("3", milliseconds(7)).send, RowRequest(1, 3));
    s = down.onAnswer(Reply(1, 1, 101, 1), true, milliseconds(9));
    // Byte 2 matched the requested index 1, so the request for row 2 goes out with the reply.
    EXPECT_EQ(s.send, RowRequest(2, 3)) << "byte 2 is the index: the next at once";
    s = down.onAnswer(Reply(2, 1, 102, 1), true, milliseconds(11));
    EXPECT_TRUE(s.row);
    // The third reply carries its row and ends the download with Succeeded, without waiting for a
    // tick.
    EXPECT_EQ(s.end, TransferEnd::Succeeded);
    EXPECT_FALSE(down.running());
}

} // namespace
} // namespace tolvane
