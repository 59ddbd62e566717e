/*
 * Tests Load_Command_List and CommandListFromText, which give the same entries for the same text.
 * Entries are read from numbered sections starting at [1], and [0] is never looked at. A section
 * without Slave_Type ends the list, and reading stops after [101]. Absent keys give "" for the
 * name and notes, "0" for the register address and "只读" for the type, and a missing file gives an
 * empty list.
 */
#include "command_table/command_list_file.h"

#include <gtest/gtest.h>

#include "paramfile/temp_folder.h"

namespace tolvane {
namespace {

// [0] must be skipped, [2] shows the defaults, [3] has a name but no Slave_Type and so ends the
// list, and [4] proves that nothing after that gap is read.
const char kListText[] = "[0]\nSlave_Type=never\n"
                         "[1]\nSlave_Type=PM800\nReg_Name=电压\nReg_Address=4096\n"
                         "Reg_Type=读写\nReg_Notes=A相\n"
                         "[2]\nSlave_Type=PM800\n"
                         "[3]\nReg_Name=no type\n"
                         "[4]\nSlave_Type=after gap\n";

TEST(CommandList, ReadsFromSectionOneWithDefaultsAndStopsAtGap) {
    test::TempFolder dir;
    const std::string file = dir.write("CList.ini", kListText);
    EXPECT_EQ(Load_Command_List(file),
              (std::vector<CommandListEntry>{{"PM800", "电压", "4096", "读写", "A相"},
                                             {"PM800", "", "0", "只读", ""}}));
}

TEST(CommandList, TextInMemoryGivesTheSameEntries) {
    EXPECT_EQ(CommandListFromText(kListText),
              (std::vector<CommandListEntry>{{"PM800", "电压", "4096", "读写", "A相"},
                                             {"PM800", "", "0", "只读", ""}}));
}

TEST(CommandList, MissingFileGivesNothing) {
    test::TempFolder dir;
    EXPECT_TRUE(Load_Command_List(dir.path("CList.ini")).empty());
}

// Sections [1] to [120] all have a type, but only [1] through [101] are read: 101 entries, the
// last with type S101.
TEST(CommandList, StopsAfterSection101) {
    test::TempFolder dir;
    std::string text;
    for (int i = 1; i <= 120; ++i)
        text += "[" + std::to_string(i) + "]\nSlave_Type=S" + std::to_string(i) + "\n";
    const auto entries = Load_Command_List(dir.write("CList.ini", text));
    ASSERT_EQ(entries.size(), 101u);
    EXPECT_EQ(entries.back().slaveType, "S101");
}

} // namespace
} // namespace tolvane
