// A simulated module's command tables: uploads stored by position, the end frame setting the
// count, read requests answered row by row, and everything the module leaves unanswered.
#include "simulated_module.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvane::sim {
namespace {

// Tests send from a loopback address; the last test shows the module leaves datagrams from other
// addresses unanswered.
const Ipv4 kTool{127, 0, 0, 1};
// End frames with selector 2 write port 1's count at this offset, and selector 3 ones write port
// 2's at kCountPort2; preloads and parameter writes set them too.
constexpr std::size_t kCountPort1 = 181; // the command count bytes in the block
constexpr std::size_t kCountPort2 = 207;

// The default TableSettings echo each upload frame back and file rows by their order byte, as the
// first tests expect.
SimulatedModule Module(TableSettings tables = {}) {
    ModuleIdentity id;
    id.address = {127, 0, 0, 9};
    return SimulatedModule(id, tables);
}

// Only the reply bytes matter here, so an unanswered datagram becomes nullopt and tests can
// compare whole replies or check for silence with EXPECT_FALSE.
std::optional<Bytes> Send(SimulatedModule &m, const Bytes &d) {
    const auto a = m.onDatagram(d, kTool);
    if (!a)
        return std::nullopt;
    return a->bytes;
}

// A 13-byte upload frame: header 55 AA, then order, slave, the two value bytes, a zero, the type,
// 0x00 marking a row rather than an end frame, a zero, the selector and CR LF. Selector 2 fills
// port 1's table and 3 port 2's. The module stores order, slave, hi, lo, byte 6 and type, so
// Row(0, 1, 0x12, 0x34, 1, 3) becomes {0, 1, 0x12, 0x34, 0, 1} in table(2).
Bytes Row(std::uint8_t order, std::uint8_t slave, std::uint8_t hi, std::uint8_t lo,
          std::uint8_t type, std::uint8_t selector) {
    return {0x55, 0xAA, order, slave, hi, lo, 0x00, type, 0x00, 0x00, selector, 0x0D, 0x0A};
}

// The end frame puts 0xFF where a row has 0x00 and the new count in byte 9; its selector picks the
// port as for rows.
Bytes End(std::uint8_t count, std::uint8_t selector) {
    return {0x55, 0xAA, 0, 0, 0, 0, 0, 0, 0xFF, count, selector, 0x0D, 0x0A};
}

// A 6-byte read asks for one row by index. The 12-byte answer carries the six stored values, a
// zero and the selector, e.g. Read(0, 2) on row {0, 1, 0x00, 0x64, 0, 0} gives 55 AA 00 01 00 64
// 00 00 00 02 0D 0A.
Bytes Read(std::uint8_t index, std::uint8_t selector) {
    return {0x55, 0xAA, index, selector, 0x0D, 0x0A};
}

TEST(TableUpload, StoresRowsAndTheEndFrameSetsTheCountThatSearchesShow) {
    SimulatedModule m = Module();
    EXPECT_EQ(Send(m, Row(0, 1, 0x12, 0x34, 1, 3)),
              (Bytes{0x55, 0xAA, 0, 1, 0x12, 0x34, 0, 1, 0x00, 0x00, 0x03, 0x0D, 0x0A}));
    EXPECT_EQ(Send(m, Row(1, 7, 0x01, 0x2C, 0, 3)),
              (Bytes{0x55, 0xAA, 1, 7, 0x01, 0x2C, 0, 0, 0x00, 0x00, 0x03, 0x0D, 0x0A}));
    EXPECT_TRUE(m.table(2).empty()) << "the count changes only with the end frame";
    // The end frame is echoed like a row and only now sets the count, making both stored rows
    // visible.
    EXPECT_EQ(Send(m, End(2, 3)),
              (Bytes{0x55, 0xAA, 0, 0, 0, 0, 0, 0, 0xFF, 0x02, 0x03, 0x0D, 0x0A}));
    EXPECT_EQ(m.table(2),
              (std::vector<StoredCommand>{{0, 1, 0x12, 0x34, 0, 1}, {1, 7, 0x01, 0x2C, 0, 0}}));
    // Selector 3 touched only port 2's count byte.
    EXPECT_EQ(m.block().u8(kCountPort2), 2);
    EXPECT_EQ(m.block().u8(kCountPort1), 0);
    EXPECT_TRUE(m.table(1).empty());

    // The 210-byte answer to this search holds port 2's count at the block's own offset, so
    // searches report what the end frame set.
    const Bytes search{0x55, 0xAA, 0x01, 0x04, 0x03, 0x0D, 0x0A};
    const auto reply = Send(m, search);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), 210u);
    EXPECT_EQ((*reply)[kCountPort2], 2);
}

TEST(TableUpload, ARepeatedFrameStoresTheSameRowAgain) {
    SimulatedModule m = Module();
    Send(m, Row(0, 1, 0, 10, 0, 2));
    // A second frame with the same order byte overwrites position 0 instead of adding a row, so a
    // count of 1 covers it.
    Send(m, Row(0, 1, 0, 10, 0, 2));
    Send(m, End(1, 2));
    EXPECT_EQ(m.table(1), (std::vector<StoredCommand>{{0, 1, 0, 10, 0, 0}}));
}

TEST(TableUpload, TheEndFrameTruncatesAndExtendsWithZeroRows) {
    SimulatedModule m = Module();
    for (std::uint8_t i = 0; i < 3; ++i)
        Send(m, Row(i, 1, 0, i, 0, 2));
    Send(m, End(3, 2));
    // Shrinking the count to 1 drops rows 1 and 2 for good: growing it back to 3 below yields
    // default rows, not the old ones.
    Send(m, End(1, 2));
    EXPECT_EQ(m.table(1), (std::vector<StoredCommand>{{0, 1, 0, 0, 0, 0}}));
    Send(m, End(3, 2));
    EXPECT_EQ(m.table(1), (std::vector<StoredCommand>{{0, 1, 0, 0, 0, 0}, {}, {}}));
    // The count byte follows the last end frame, 3, even though the extra rows are empty.
    EXPECT_EQ(m.block().u8(kCountPort1), 3);
}

TEST(TableUpload, RowsBeyondTheOldCountAreStoredByTheirOrderByte) {
    SimulatedModule m = Module();
    // A row may land beyond the current count, here at position 254. That is the highest an upload
    // accepts, since order 255 goes unanswered; End(255) then exposes it with 254 default rows
    // before it.
    Send(m, Row(254, 9, 0xFF, 0xFF, 1, 2));
    Send(m, End(255, 2));
    const auto table = m.table(1);
    ASSERT_EQ(table.size(), 255u);
    EXPECT_EQ(table[254], (StoredCommand{254, 9, 0xFF, 0xFF, 0, 1}));
    EXPECT_EQ(table[0], StoredCommand{});
}

TEST(TableUpload, WithoutEchoAnswersCarryZerosInBytes2To7) {
    TableSettings zeros;
    zeros.ackBytes = AckBytes::Zeros;
    SimulatedModule m = Module(zeros);
    // With AckBytes::Zeros a row's answer zeroes bytes 2 to 7 but keeps byte 8, byte 9 and the
    // selector; the end frame's answer still carries 0xFF and the count.
    EXPECT_EQ(Send(m, Row(3, 1, 0x12, 0x34, 1, 2)),
              (Bytes{0x55, 0xAA, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x02, 0x0D, 0x0A}));
    EXPECT_EQ(Send(m, End(4, 2)),
              (Bytes{0x55, 0xAA, 0, 0, 0, 0, 0, 0, 0xFF, 0x04, 0x02, 0x0D, 0x0A}));
    EXPECT_EQ(m.table(1)[3], (StoredCommand{3, 1, 0x12, 0x34, 0, 1})) << "stored all the same";
}

TEST(TableRead, AnswersEachRowBelowTheCountWithItsIndex) {
    SimulatedModule m = Module();
    Send(m, Row(0, 1, 0x00, 0x64, 0, 2));
    Send(m, Row(1, 7, 0x01, 0x2C, 1, 2));
    Send(m, End(2, 2));
    // Reads answer only rows below the count of the selector's port, and the reply puts the
    // selector in byte 9 after a zero.
    EXPECT_EQ(Send(m, Read(0, 2)),
              (Bytes{0x55, 0xAA, 0x00, 0x01, 0x00, 0x64, 0x00, 0x00, 0x00, 0x02, 0x0D, 0x0A}));
    EXPECT_EQ(Send(m, Read(1, 2)),
              (Bytes{0x55, 0xAA, 0x01, 0x07, 0x01, 0x2C, 0x00, 0x01, 0x00, 0x02, 0x0D, 0x0A}));
    EXPECT_FALSE(Send(m, Read(2, 2))) << "at the count";
    EXPECT_FALSE(Send(m, Read(0, 3))) << "port 2 is empty";
}

TEST(TableRead, PreloadedTablesAndTheirCounts) {
    TableSettings t;
    // preload[0] fills port 1's table, table(1), at construction and sets its count byte; the
    // order bytes given, 9, are replaced by each row's position.
    t.preload[0] = {{9, 1, 0, 100, 0, 0}, {9, 2, 0, 101, 0, 1}};
    SimulatedModule m = Module(t);
    EXPECT_EQ(m.block().u8(kCountPort1), 2);
    EXPECT_EQ(m.block().u8(kCountPort2), 0);
    EXPECT_EQ(m.table(1), (std::vector<StoredCommand>{{0, 1, 0, 100, 0, 0}, {1, 2, 0, 101, 0, 1}}))
        << "row i at position i";
    // The read shows position 1 as the order byte, not the preloaded 9.
    EXPECT_EQ(Send(m, Read(1, 2)),
              (Bytes{0x55, 0xAA, 0x01, 0x02, 0x00, 0x65, 0x00, 0x01, 0x00, 0x02, 0x0D, 0x0A}));
}

TEST(TableRead, AParameterWriteSetsTheCountAndFactoryResetEmptiesTheTables) {
    SimulatedModule m = Module();
    Send(m, Row(0, 5, 0, 50, 0, 3));
    Send(m, End(1, 3));
    ModuleParams written = m.block();
    written.setU8(kCountPort2, 2);
    // Sending the whole parameter block back as one datagram is answered and applies its port 2
    // count, so table(2) grows to 2 with a default row after the uploaded one.
    ASSERT_TRUE(m.onDatagram(Bytes(written.bytes.begin(), written.bytes.end()), kTool));
    EXPECT_EQ(m.table(2), (std::vector<StoredCommand>{{0, 5, 0, 50, 0, 0}, {}}));

    // The factory-reset datagram the test names. Afterwards an end frame of count 1 yields one
    // default row, so the reset cleared the stored rows and not only the counts.
    Send(m,
         Bytes{0x55, 0xAA, 0x80, 0x04, 0x00, 0x06, 0x52, 0x45, 0xFF, 0xFF, 0xFF, 0xFF, 0x0D, 0x0A});
    EXPECT_TRUE(m.table(2).empty());
    Send(m, End(1, 3));
    EXPECT_EQ(m.table(2), (std::vector<StoredCommand>{{}}));
}

// The variants other modules play: what the answers carry and where the rows go. Each case is a
// script of datagrams with the answers expected, then the table of serial port 1.
struct VariantCase {
    const char *name;
    AckBytes ackBytes;
    Filing filing;
    DownloadOrder downloadOrder;
    // Each datagram sent, paired with the answer expected, nullopt where the module must stay
    // silent.
    std::vector<std::pair<Bytes, std::optional<Bytes>>> exchange;
    // Expected table(1) after the whole script.
    std::vector<StoredCommand> table1;
};

class TableVariant : public ::testing::TestWithParam<VariantCase> {};

TEST_P(TableVariant, AnswersAndStoredRows) {
    const VariantCase &c = GetParam();
    TableSettings settings;
    settings.ackBytes = c.ackBytes;
    settings.filing = c.filing;
    settings.downloadOrder = c.downloadOrder;
    SimulatedModule m = Module(settings);
    // Datagrams go in order because answers and filing depend on what came before; the index in
    // the message names the failing step.
    for (std::size_t i = 0; i < c.exchange.size(); ++i)
        EXPECT_EQ(Send(m, c.exchange[i].first), c.exchange[i].second) << "datagram " << i;
    EXPECT_EQ(m.table(1), c.table1);
}

// PatternAcks replaces bytes 2 to 7 of both answers with 11 22 33 44 55 66. Filing::Arrival files
// rows at the next position and keeps the order byte as data; a frame equal to the one just before
// overwrites it, and an end frame restarts filing at 0. DownloadOrder::Index answers reads with
// the index in byte 2, while Stored answers with the stored order byte, Read(1, 2) giving 5 rather
// than 1.
INSTANTIATE_TEST_SUITE_P(
    Modules, TableVariant,
    ::testing::Values(
        VariantCase{"PatternAcks",
                    AckBytes::Pattern,
                    Filing::Order,
                    DownloadOrder::Index,
                    {{Row(0, 1, 0x12, 0x34, 1, 2), Bytes{0x55, 0xAA, 0x11, 0x22, 0x33, 0x44, 0x55,
                                                         0x66, 0x00, 0x00, 0x02, 0x0D, 0x0A}},
                     {End(1, 2), Bytes{0x55, 0xAA, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xFF, 0x01,
                                       0x02, 0x0D, 0x0A}}},
                    {{0, 1, 0x12, 0x34, 0, 1}}},
        VariantCase{
            "ZeroAcks",
            AckBytes::Zeros,
            Filing::Order,
            DownloadOrder::Index,
            {{Row(1, 9, 0, 7, 0, 2),
              Bytes{0x55, 0xAA, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x02, 0x0D, 0x0A}},
             {End(2, 2), Bytes{0x55, 0xAA, 0, 0, 0, 0, 0, 0, 0xFF, 0x02, 0x02, 0x0D, 0x0A}}},
            {{}, {1, 9, 0, 7, 0, 0}}},
        // Order numbers 0, 5, 10 sent as they are: filed at 0, 1, 2, keeping 5 and 10 as data.
        VariantCase{"ArrivalFilingKeepsTheOrderByte",
                    AckBytes::Echo,
                    Filing::Arrival,
                    DownloadOrder::Index,
                    {{Row(0, 1, 0, 100, 0, 2),
                      Bytes{0x55, 0xAA, 0, 1, 0, 100, 0, 0, 0x00, 0x00, 0x02, 0x0D, 0x0A}},
                     {Row(5, 2, 0, 101, 1, 2),
                      Bytes{0x55, 0xAA, 5, 2, 0, 101, 0, 1, 0x00, 0x00, 0x02, 0x0D, 0x0A}},
                     {Row(10, 3, 0, 102, 0, 2),
                      Bytes{0x55, 0xAA, 10, 3, 0, 102, 0, 0, 0x00, 0x00, 0x02, 0x0D, 0x0A}},
                     {End(3, 2), Bytes{0x55, 0xAA, 0, 0, 0, 0, 0, 0, 0xFF, 0x03, 0x02, 0x0D, 0x0A}},
                     {Read(1, 2), Bytes{0x55, 0xAA, 1, 2, 0, 101, 0, 1, 0x00, 0x02, 0x0D, 0x0A}}},
                    {{0, 1, 0, 100, 0, 0}, {5, 2, 0, 101, 0, 1}, {10, 3, 0, 102, 0, 0}}},
        VariantCase{"ArrivalFilingStoredOrderReplies",
                    AckBytes::Echo,
                    Filing::Arrival,
                    DownloadOrder::Stored,
                    {{Row(0, 1, 0, 100, 0, 2), Row(0, 1, 0, 100, 0, 2)},
                     {Row(5, 2, 0, 101, 1, 2), Row(5, 2, 0, 101, 1, 2)},
                     {Row(10, 3, 0, 102, 0, 2), Row(10, 3, 0, 102, 0, 2)},
                     {End(3, 2), End(3, 2)},
                     {Read(0, 2), Bytes{0x55, 0xAA, 0, 1, 0, 100, 0, 0, 0x00, 0x02, 0x0D, 0x0A}},
                     {Read(1, 2), Bytes{0x55, 0xAA, 5, 2, 0, 101, 0, 1, 0x00, 0x02, 0x0D, 0x0A}},
                     {Read(2, 2), Bytes{0x55, 0xAA, 10, 3, 0, 102, 0, 0, 0x00, 0x02, 0x0D, 0x0A}},
                     {Read(3, 2), std::nullopt}},
                    {{0, 1, 0, 100, 0, 0}, {5, 2, 0, 101, 0, 1}, {10, 3, 0, 102, 0, 0}}},
        // The same frame twice in a row is one row sent again; after another frame it is a new
        // row.
        VariantCase{"ArrivalFilingRepeatsStayInPlace",
                    AckBytes::Echo,
                    Filing::Arrival,
                    DownloadOrder::Index,
                    {{Row(7, 1, 0, 1, 0, 2), Row(7, 1, 0, 1, 0, 2)},
                     {Row(7, 1, 0, 1, 0, 2), Row(7, 1, 0, 1, 0, 2)},
                     {Row(8, 1, 0, 2, 0, 2), Row(8, 1, 0, 2, 0, 2)},
                     {Row(7, 1, 0, 1, 0, 2), Row(7, 1, 0, 1, 0, 2)},
                     {End(3, 2), End(3, 2)}},
                    {{7, 1, 0, 1, 0, 0}, {8, 1, 0, 2, 0, 0}, {7, 1, 0, 1, 0, 0}}},
        // The end frame starts the count again: the next upload files from position 0.
        VariantCase{"ArrivalFilingRestartsAfterTheEndFrame",
                    AckBytes::Echo,
                    Filing::Arrival,
                    DownloadOrder::Index,
                    {{Row(0, 1, 0, 1, 0, 2), Row(0, 1, 0, 1, 0, 2)},
                     {Row(1, 1, 0, 2, 0, 2), Row(1, 1, 0, 2, 0, 2)},
                     {End(2, 2), End(2, 2)},
                     {Row(0, 4, 0, 4, 1, 2), Row(0, 4, 0, 4, 1, 2)},
                     {End(1, 2), End(1, 2)}},
                    {{0, 4, 0, 4, 0, 1}}},
        // Filed by the order byte, the stored order byte is the index anyway.
        VariantCase{"OrderFilingStoredOrderIsTheIndex",
                    AckBytes::Echo,
                    Filing::Order,
                    DownloadOrder::Stored,
                    {{Row(1, 2, 0, 9, 0, 2), Row(1, 2, 0, 9, 0, 2)},
                     {End(2, 2), End(2, 2)},
                     {Read(0, 2), Bytes{0x55, 0xAA, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x0D, 0x0A}},
                     {Read(1, 2), Bytes{0x55, 0xAA, 1, 2, 0, 9, 0, 0, 0x00, 0x02, 0x0D, 0x0A}}},
                    {{}, {1, 2, 0, 9, 0, 0}}}),
    [](const auto &info) { return std::string(info.param.name); });

struct UnansweredCase {
    const char *name;
    Bytes datagram;
};

class TableUnanswered : public ::testing::TestWithParam<UnansweredCase> {};

TEST_P(TableUnanswered, AndNothingIsStored) {
    SimulatedModule m = Module();
    // Each datagram follows a one-row upload to port 1. It must get no answer and change neither
    // the block nor the table; with the count at 1, Read(1, 2) is already past the end.
    Send(m, Row(0, 1, 0, 1, 0, 2));
    Send(m, End(1, 2));
    const ModuleParams before = m.block();
    EXPECT_FALSE(Send(m, GetParam().datagram));
    EXPECT_EQ(m.block(), before);
    EXPECT_EQ(m.table(1), (std::vector<StoredCommand>{{0, 1, 0, 1, 0, 0}}));
}

// Unanswered here: uploads and reads to selectors 1 and 4, an end frame to selector 0, byte 8 of
// 0x01 (neither row nor end), order byte 255, a wrong first header byte, a wrong last trailer byte
// and a read with CR and LF swapped.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, TableUnanswered,
    ::testing::Values(
        UnansweredCase{"UploadToSelector1", Row(0, 9, 0, 9, 0, 1)},
        UnansweredCase{"UploadToSelector4", Row(0, 9, 0, 9, 0, 4)},
        UnansweredCase{"EndToSelector0", End(0, 0)},
        UnansweredCase{"UploadByte8Is01",
                       {0x55, 0xAA, 0, 9, 0, 9, 0, 0, 0x01, 0, 0x02, 0x0D, 0x0A}},
        UnansweredCase{"OrderByte255", Row(255, 9, 0, 9, 0, 2)},
        UnansweredCase{"UploadWithoutHeader", {0x00, 0xAA, 0, 9, 0, 9, 0, 0, 0, 0, 2, 0x0D, 0x0A}},
        UnansweredCase{"UploadWithoutTrailer", {0x55, 0xAA, 0, 9, 0, 9, 0, 0, 0, 0, 2, 0x0D, 0x00}},
        UnansweredCase{"ReadAtTheCount", Read(1, 2)}, UnansweredCase{"ReadFarBeyond", Read(200, 2)},
        UnansweredCase{"ReadFromSelector1", Read(0, 1)},
        UnansweredCase{"ReadFromSelector4", Read(0, 4)},
        UnansweredCase{"ReadWithoutTrailer", {0x55, 0xAA, 0, 2, 0x0A, 0x0D}}),
    [](const auto &info) { return std::string(info.param.name); });

// Even well-formed upload and read frames get no answer from senders outside loopback.
TEST(TableUnanswered, FromOutsideLoopback) {
    SimulatedModule m = Module();
    EXPECT_FALSE(m.onDatagram(Row(0, 1, 0, 1, 0, 2), Ipv4{192, 168, 0, 5}));
    EXPECT_FALSE(m.onDatagram(Read(0, 2), Ipv4{10, 0, 0, 1}));
}

} // namespace
} // namespace tolvane::sim
