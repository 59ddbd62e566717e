/*
 * Tests the in-memory edits of a CommandTable, whose cells are all text. Appending numbers the new
 * row by the table size. Editing and deleting act on one index, ignore indices outside the table
 * and leave other rows' orders as they are; Cmd_Sort later renumbers by position. Cmd_Optimization
 * reorders rows stably by slave address, then register address, both compared as numbers, and
 * renumbers them 0, 1, 2 by their new places. A cell that is not a number makes it throw Failure,
 * keeping the exchanges already made.
 */
#include "command_table/command_table.h"

#include <gtest/gtest.h>

#include "protocol/module_params.h"

namespace tolvane {
namespace {

// The type defaults to the read-only text, so most rows need only four arguments.
CommandRow Row(std::string order, std::string name, std::string slave, std::string reg,
               std::string type = "只读") {
    return {order, name, slave, reg, type};
}

// The new order is the size before appending (1), not one past the last order "4". The third
// record field is not used; the register address comes from the separate "007" argument.
TEST(AppendRecord, NumbersByCountAndTakesTheFields) {
    CommandTable t{Row("4", "x", "1", "1")};
    Command_Append_Record(t, {"温度", "3", "ignored", "读写"}, "007");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1], Row("1", "温度", "3", "007", "读写"));
}

// The four cells replace name, slave, register and type of row 1; its order "6" and all of row 0
// stay as they were.
TEST(EditItem, ReplacesFourCellsKeepsOrder) {
    CommandTable t{Row("5", "a", "1", "1"), Row("6", "b", "1", "2")};
    Cmd_Edit_Item(t, 1, {"c", "9", "007", "读写"});
    EXPECT_EQ(t[1], Row("6", "c", "9", "007", "读写"));
    EXPECT_EQ(t[0], Row("5", "a", "1", "1"));
}

// -1, the size 2 and 100 are all outside the table; neither call may change it.
TEST(EditAndDelete, IndexOutsideChangesNothing) {
    const CommandTable before{Row("0", "a", "1", "1"), Row("1", "b", "1", "2")};
    for (std::int32_t index : {-1, 2, 100}) {
        CommandTable t = before;
        Cmd_Edit_Item(t, index, {"x", "x", "x", "x"});
        Cmd_Delete_Item(t, index);
        EXPECT_EQ(t, before) << index;
    }
}

// Rows behind the deleted one keep orders 1 and 2; only Cmd_Sort closes the gap.
TEST(DeleteItem, RowsBehindKeepTheirNumbers) {
    CommandTable t{Row("0", "a", "1", "1"), Row("1", "b", "1", "2"), Row("2", "c", "1", "3")};
    Cmd_Delete_Item(t, 0);
    EXPECT_EQ(t, (CommandTable{Row("1", "b", "1", "2"), Row("2", "c", "1", "3")}));
}

// Only the order cells change, to 0, 1, 2 by position. No row moves, and the non-numeric slave "x"
// raises no error.
TEST(Sort, RenumbersWithoutMoving) {
    CommandTable t{Row("5", "a", "1", "1"), Row("7", "b", "1", "2"), Row("3", "c", "x", "3")};
    Cmd_Sort(t);
    EXPECT_EQ(t, (CommandTable{Row("0", "a", "1", "1"), Row("1", "b", "1", "2"),
                               Row("2", "c", "x", "3")}));
    CommandTable empty;
    Cmd_Sort(empty);
    EXPECT_TRUE(empty.empty());
}

// Sorted by (slave, register) the rows are (1,3), (1,9), (2,1), (2,5); the order cells then read 0
// to 3 by new position, whatever they held before.
TEST(Optimization, GroupsBySlaveThenRegisterKeepingNumbers) {
    CommandTable t{Row("0", "A", "2", "5", "读写"), Row("1", "B", "1", "9"),
                   Row("2", "C", "2", "1"), Row("3", "D", "1", "3", "读写")};
    Cmd_Optimization(t);
    EXPECT_EQ(t, (CommandTable{Row("0", "D", "1", "3", "读写"), Row("1", "B", "1", "9"),
                               Row("2", "C", "2", "1"), Row("3", "A", "2", "5", "读写")}));
}

// A and B share (1,7) and keep their order, so the sort is stable. Slaves compare as numbers, -1 <
// 0 < 1 < 9 < 10, and within slave 0 register 9 comes before 10, giving GFEABDC.
TEST(Optimization, StableAndNumeric) {
    CommandTable t{Row("0", "A", "1", "7"),  Row("1", "B", "1", "7", "读写"),
                   Row("2", "C", "10", "0"), Row("3", "D", "9", "0"),
                   Row("4", "E", "0", "10"), Row("5", "F", "0", "9"),
                   Row("6", "G", "-1", "0")};
    Cmd_Optimization(t);
    std::string names;
    for (const auto &r : t)
        names += r.name;
    EXPECT_EQ(names, "GFEABDC");
    for (std::size_t i = 0; i < t.size(); ++i)
        EXPECT_EQ(t[i].order, std::to_string(i));
}

// With fewer than two rows nothing is compared, so the non-numeric cells of `one` raise no error.
TEST(Optimization, SmallTablesNeedNoNumbers) {
    CommandTable one{Row("0", "A", "x", "y")};
    EXPECT_NO_THROW(Cmd_Optimization(one));
    CommandTable none;
    EXPECT_NO_THROW(Cmd_Optimization(none));
}

TEST(Optimization, BadSlaveStopsPassAKeepingEarlierExchanges) {
    // (3), (2), (), (1): the first comparison exchanges 3 and 2, the second meets "".
    CommandTable t{Row("0", "A", "3", "1"), Row("1", "B", "2", "1"), Row("2", "C", "", "1"),
                   Row("3", "D", "1", "1")};
    try {
        Cmd_Optimization(t);
        FAIL() << "no error";
    } catch (const Failure &e) {
        EXPECT_NE(std::string(e.what()).find("空文本"), std::string::npos) << e.what();
    }
    // The first exchange (3 with 2) stays in place and has been renumbered, while C and D are
    // untouched because the pass stopped.
    EXPECT_EQ(t, (CommandTable{Row("0", "B", "2", "1"), Row("1", "A", "3", "1"),
                               Row("2", "C", "", "1"), Row("3", "D", "1", "1")}));
}

TEST(Optimization, BadRegisterFoundInPassBNamesTheText) {
    // Pass A orders the slaves; pass B exchanges (1, 9) and (1, 3), then meets "abc".
    CommandTable t{Row("0", "A", "2", "abc"), Row("1", "B", "1", "9"), Row("2", "C", "1", "3")};
    try {
        Cmd_Optimization(t);
        FAIL() << "no error";
    } catch (const Failure &e) {
        EXPECT_NE(std::string(e.what()).find("abc"), std::string::npos) << e.what();
    }
    // The table keeps both register exchanges made before "abc" was met, with orders already
    // renumbered by position.
    EXPECT_EQ(t, (CommandTable{Row("0", "C", "1", "3"), Row("1", "B", "1", "9"),
                               Row("2", "A", "2", "abc")}));
}

} // namespace
} // namespace tolvane
