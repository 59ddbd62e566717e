// Cells of a command table that the row frame cannot carry as typed.
#include <gtest/gtest.h>

#include <optional>

#include "command_table/table_transfer.h"

using namespace tolvane;

namespace {

// One row with at most one cell out of range, what UnfitCells should report for it, and the bytes
// its frame should carry either way.
struct CellCase {
    const char *label;
    // The cells are order, name, slave address, register address and register type, in that order;
    // the name is empty in every case.
    CommandRow row;
    // The cell listed ("" for none), what the module would hold and the range.
    std::optional<NumberCell> cell;
    const char *stored;
    // Empty when nothing is listed; otherwise the range as text with an en dash, compared exactly.
    const char *range;
    // Bytes 2 to 5 of the frame the row is sent in (with --wrap or after 是).
    std::array<std::uint8_t, 4> frame;
};

class UnfitCellOfARow : public ::testing::TestWithParam<CellCase> {};

} // namespace

// The report and the frame come from the same row, so the value reported as stored must match the
// byte actually sent: Slave300 is listed as 44, and its frame carries 0x2C, which is 300 minus
// 256.
TEST_P(UnfitCellOfARow, IsListedWithWhatTheModuleWouldHold) {
    const CellCase &c = GetParam();
    // The table has one row, so any entry must point at row 0.
    const std::vector<UnfitCell> unfit = UnfitCells({c.row});
    if (!c.cell) {
        // The message reads front() only when the expectation fails, which is when the list is not
        // empty, so it never reads from an empty vector.
        EXPECT_TRUE(unfit.empty()) << unfit.front().value.typed;
    } else {
        ASSERT_EQ(unfit.size(), 1u);
        EXPECT_EQ(unfit[0].row, 0u);
        EXPECT_EQ(unfit[0].cell, *c.cell);
        EXPECT_EQ(unfit[0].value.stored, c.stored);
        EXPECT_EQ(unfit[0].value.range, c.range);
    }
    // The frame is built even for a listed cell: a value out of range is sent wrapped to its
    // width, not refused.
    const Bytes frame = UploadFrame(c.row, 2);
    // Bytes 2 to 5 are the order, the slave address, then the register address high byte and low
    // byte. Register70000 wraps to 4464, which is 0x1170 and gives 0x11 then 0x70.
    EXPECT_EQ((std::array<std::uint8_t, 4>{frame[2], frame[3], frame[4], frame[5]}), c.frame);
}

// Each label becomes the test name suffix, so labels must stay unique. The minus-one cases wrap to
// the top of their range, 255 and 65535, as in two's complement.
INSTANTIATE_TEST_SUITE_P(Limits, UnfitCellOfARow,
                         ::testing::Values(CellCase{"AllAtTheirLimits",
                                                    {"255", "", "255", "65535", "只读"},
                                                    std::nullopt,
                                                    "",
                                                    "",
                                                    {0xFF, 0xFF, 0xFF, 0xFF}},
                                           CellCase{"Order256",
                                                    {"256", "", "1", "1", "只读"},
                                                    NumberCell::Order,
                                                    "0",
                                                    "0–255",
                                                    {0x00, 0x01, 0x00, 0x01}},
                                           CellCase{"Slave256",
                                                    {"0", "", "256", "1", "只读"},
                                                    NumberCell::SlaveAddress,
                                                    "0",
                                                    "0–255",
                                                    {0x00, 0x00, 0x00, 0x01}},
                                           CellCase{"Slave300",
                                                    {"0", "", "300", "1", "只读"},
                                                    NumberCell::SlaveAddress,
                                                    "44",
                                                    "0–255",
                                                    {0x00, 0x2C, 0x00, 0x01}},
                                           CellCase{"SlaveMinus1",
                                                    {"0", "", "-1", "1", "只读"},
                                                    NumberCell::SlaveAddress,
                                                    "255",
                                                    "0–255",
                                                    {0x00, 0xFF, 0x00, 0x01}},
                                           CellCase{"Register65536",
                                                    {"0", "", "1", "65536", "只读"},
                                                    NumberCell::RegisterAddress,
                                                    "0",
                                                    "0–65535",
                                                    {0x00, 0x01, 0x00, 0x00}},
                                           CellCase{"Register70000",
                                                    {"0", "", "1", "70000", "只读"},
                                                    NumberCell::RegisterAddress,
                                                    "4464",
                                                    "0–65535",
                                                    {0x00, 0x01, 0x11, 0x70}},
                                           CellCase{"RegisterMinus1",
                                                    {"0", "", "1", "-1", "只读"},
                                                    NumberCell::RegisterAddress,
                                                    "65535",
                                                    "0–65535",
                                                    {0x00, 0x01, 0xFF, 0xFF}},
                                           CellCase{"Zeros",
                                                    {"0", "", "0", "0", "只读"},
                                                    std::nullopt,
                                                    "",
                                                    "",
                                                    {0x00, 0x00, 0x00, 0x00}}),
                         [](const auto &info) { return std::string(info.param.label); });

// Every cell of every row, row by row; a cell that is no number is left to FindUnsendableCell.
TEST(UnfitCells, EveryCellRowByRowAndNoNumberLeftAlone) {
    // Row 0 has two cells out of range. Row 1 has an unparsable slave address and a register out
    // of range. Row 2 has none. That makes three entries.
    const CommandTable table{{"0", "a", "300", "70000", "读写"},
                             {"1", "b", "x1", "65536", "只读"},
                             {"2", "c", "1", "100", "只读"}};
    const std::vector<UnfitCell> unfit = UnfitCells(table);
    // x1 gives no entry: a cell that is no number is not counted here.
    ASSERT_EQ(unfit.size(), 3u);
    EXPECT_EQ(unfit[0].row, 0u);
    EXPECT_EQ(unfit[0].cell, NumberCell::SlaveAddress);
    EXPECT_EQ(unfit[0].value.typed, "300");
    // Within a row, the slave address is listed before the register address.
    EXPECT_EQ(unfit[1].row, 0u);
    EXPECT_EQ(unfit[1].cell, NumberCell::RegisterAddress);
    EXPECT_EQ(unfit[1].value.typed, "70000");
    EXPECT_EQ(unfit[2].row, 1u);
    EXPECT_EQ(unfit[2].cell, NumberCell::RegisterAddress);
    // 65536 is one past the register's top, so it wraps to 0.
    EXPECT_EQ(unfit[2].value.stored, "0");
}
