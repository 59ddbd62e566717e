// What a module already holds, decided without a module: its block against the block a write
// would send, and the rows read from a port against the table a plan would upload.
#include <gtest/gtest.h>

#include "cli/fleet_desired_state.h"
#include "cli/fleet_report.h"

namespace tolvane::cli {
namespace {

// A block of the given firmware version with every other byte set, so that a change anywhere
// shows.
ModuleParams Block(std::uint16_t version) {
    ModuleParams b;
    for (std::size_t i = 0; i < b.bytes.size(); ++i)
        b.bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    b.bytes[128] = static_cast<std::uint8_t>(version & 0xFF);
    b.bytes[129] = static_cast<std::uint8_t>(version >> 8);
    return b;
}

struct BlockCase {
    const char *name;
    std::uint16_t version;
    std::size_t offset; // the byte the module's answer has otherwise
    bool holds;
};

class HoldsBlock : public ::testing::TestWithParam<BlockCase> {};

// The configuration socket's remote address (early layout: offsets 30 to 33, late: 40 to 43) is
// where a search answer names the searcher; any other byte is the module's own.
TEST_P(HoldsBlock, OnlyTheAnswersReturnAddressMayDiffer) {
    const BlockCase &c = GetParam();
    const ModuleParams written = Block(c.version);
    ModuleParams answered = written;
    answered.bytes[c.offset] ^= 0x5A;
    EXPECT_EQ(ModuleHoldsBlock(answered, written), c.holds);
    EXPECT_TRUE(ModuleHoldsBlock(written, written));
}

INSTANTIATE_TEST_SUITE_P(Fleet, HoldsBlock,
                         ::testing::Values(BlockCase{"EarlyReturnAddressFirst", 30, 30, true},
                                           BlockCase{"EarlyReturnAddressLast", 30, 33, true},
                                           BlockCase{"EarlyLateLayoutsPlace", 30, 40, false},
                                           BlockCase{"EarlyConfigurationPort", 30, 34, false},
                                           BlockCase{"LateReturnAddressFirst", 52, 40, true},
                                           BlockCase{"LateReturnAddressLast", 52, 43, true},
                                           BlockCase{"LateEarlyLayoutsPlace", 52, 30, false},
                                           BlockCase{"LateOnePortReturnAddress", 150, 41, true},
                                           BlockCase{"UnreadFirstByte", 52, 0, false},
                                           BlockCase{"Mac", 52, 2, false},
                                           BlockCase{"LastByte", 52, 209, false},
                                           BlockCase{"NoLayoutComparesEveryByte", 100, 41, false}),
                         [](const auto &info) { return std::string(info.param.name); });

CommandRow Row(const char *order, const char *name, const char *slave, const char *reg,
               const char *type) {
    return {order, name, slave, reg, type};
}

struct TableCase {
    const char *name;
    CommandTable read;    // as a read from the module gives the rows
    CommandTable planned; // as the plan's file holds them
    std::vector<std::string> differences;
};

class TableOnModule : public ::testing::TestWithParam<TableCase> {};

TEST_P(TableOnModule, ComparesWhatTheModuleKeeps) {
    const TableCase &c = GetParam();
    EXPECT_EQ(TableDifferencesOnModule(c.read, c.planned, 1), c.differences);
    EXPECT_EQ(TableDifferencesOnModule(c.read, c.planned, 2), c.differences);
}

const CommandTable kRead{Row("0", "", "1", "5", "只读"), Row("1", "", "2", "6", "读写")};

INSTANTIATE_TEST_SUITE_P(
    Fleet, TableOnModule,
    ::testing::Values(
        // The module keeps no names.
        TableCase{"SameRowsWithNames",
                  kRead,
                  {Row("0", "flow", "1", "5", "只读"), Row("1", "level", "2", "6", "读写")},
                  {}},
        // Any type text but 读写 is sent as read-only; slave 257 and register 65542 are sent by
        // their low bits, which is what the module holds.
        TableCase{"TypesAndNumbersAsSent",
                  kRead,
                  {Row("0", "", "257", "5", ""), Row("1", "", "2", "65542", "读写")},
                  {}},
        // A module that returns the stored order byte of a row in place of its index.
        TableCase{"OrderByteIsNotThePlace",
                  {Row("7", "", "1", "5", "只读"), Row("9", "", "2", "6", "读写")},
                  {Row("0", "", "1", "5", "只读"), Row("1", "", "2", "6", "读写")},
                  {}},
        TableCase{"OneRegisterDiffers",
                  kRead,
                  {Row("0", "a", "1", "5", "只读"), Row("1", "b", "2", "7", "读写")},
                  {"第 1 行: 1//2/6/读写 → 1//2/7/读写"}},
        TableCase{"TypeDiffers",
                  kRead,
                  {Row("0", "", "1", "5", "读写"), Row("1", "", "2", "6", "读写")},
                  {"第 0 行: 0//1/5/只读 → 0//1/5/读写"}},
        // A type byte the protocol does not name reads as no type: the module holds neither.
        TableCase{"UnknownTypeOnTheModule",
                  {Row("0", "", "1", "5", ""), Row("1", "", "2", "6", "读写")},
                  {Row("0", "", "1", "5", "只读"), Row("1", "", "2", "6", "读写")},
                  {"第 0 行: 0//1/5/ → 0//1/5/只读"}},
        TableCase{"RowMore",
                  kRead,
                  {Row("0", "", "1", "5", "只读"), Row("1", "", "2", "6", "读写"),
                   Row("2", "", "3", "7", "只读")},
                  {"行数: 2 → 3", "第 2 行: （无） → 2//3/7/只读"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FleetDesiredState, ATableIsReadOnlyWhenTheModulesCountIsItsLength) {
    const CommandTable three(3, Row("0", "", "1", "5", "只读"));
    EXPECT_EQ(RowsToCompare(3, three), 3);
    EXPECT_EQ(RowsToCompare(2, three), std::nullopt);
    EXPECT_EQ(RowsToCompare(0, three), std::nullopt);

    // The count of port 1 is byte 181 of the block, that of port 2 byte 207.
    ModuleParams block;
    block.bytes[181] = 12;
    block.bytes[207] = 200;
    EXPECT_EQ(CommandCountOf(block, 1), 12);
    EXPECT_EQ(CommandCountOf(block, 2), 200);
}

// A module counts as unchanged when each of its steps was done without sending a change (its
// reads and checks aside); the report says "unchanged" for those steps.
TEST(FleetDesiredState, UnchangedModulesAndTheirReportLines) {
    const std::string a = "00-00-00-22-36-78", b = "00-00-00-22-36-79", c = "00-00-00-22-36-7A";
    const std::vector<FleetStepResult> results{
        {a, "127.0.0.2", "download1", 0, "数据下载成功。", 0.25},
        {b, "127.0.0.3", "download1", 0, "数据下载成功。", 0.25},
        {a, "127.0.0.2", "table1", 0, "没有改变。", 0, true},
        {b, "127.0.0.3", "table1", 0, "数据上传成功。", 1.5},
        {a, "127.0.0.2", "verify1", 0, "读回的指令表与计划的一致。", 0},
        {a, "127.0.0.2", "write", 0, "没有改变。", 0, true},
        {b, "127.0.0.3", "write", 0, "没有改变。", 0, true},
        {c, "127.0.0.4", "download1", 3, "没有应答", 10},
        {"", "127.0.0.5", "download1", 0, "数据下载成功。", 0.5},
    };
    EXPECT_EQ(UnchangedModules(results), std::vector<std::string>{a + " 127.0.0.2"});
    const std::string csv = FleetReportCsv(results);
    EXPECT_NE(csv.find(a + ",127.0.0.2,table1,unchanged,没有改变。,0.000\r\n"), std::string::npos)
        << csv;
    EXPECT_NE(csv.find(b + ",127.0.0.3,table1,ok,数据上传成功。,1.500\r\n"), std::string::npos)
        << csv;
    EXPECT_NE(csv.find(c + ",127.0.0.4,download1,no-answer,没有应答,10.000\r\n"), std::string::npos)
        << csv;
}

} // namespace
} // namespace tolvane::cli
