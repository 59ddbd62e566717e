/*
 * Tests for saving the command table to an INI-style parameter file and loading it back.
 * Cmd_Read_from_file and Cmd_Read_from_text replace the whole table. They read numbered sections
 * from [0] and stop at the first section with no usable Cmd_Order, or after [100], filling absent
 * keys with defaults. Cmd_Write_to_File is checked for exact bytes and for removing numbered
 * sections beyond the new table while leaving named sections alone. It must also throw Failure,
 * leaving the file unchanged, for a table the reader could not reproduce. Each test works inside
 * its own TempFolder.
 */
#include "command_table/command_file.h"

#include <gtest/gtest.h>

#include "paramfile/gb18030_check.h"
#include "paramfile/ini_file.h"
#include "paramfile/temp_folder.h"

namespace tolvane {
namespace {

using test::ReadBytes;
using test::TempFolder;

// Builds a CommandRow in its field order: order, name, slave address, register address, register
// type.
CommandRow Row(std::string order, std::string name, std::string slave, std::string reg,
               std::string type) {
    return {order, name, slave, reg, type};
}

// Builds numbered sections from `from` to `to - 1` with all five keys set, register address 100 +
// i; for example Sections(0, 2) gives [0] with Reg_Address=100 and [1] with Reg_Address=101.
std::string Sections(int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i)
        text += "[" + std::to_string(i) + "]\nCmd_Order=" + std::to_string(i) + "\nReg_Name=R" +
                std::to_string(i) + "\nSlave_Address=1\nReg_Address=" + std::to_string(100 + i) +
                "\nReg_Type=只读\n";
    return text;
}

// One read case: the label becomes the test name, `content` is the file text, and `expected` is
// the whole table after reading.
struct ReadCase {
    const char *label;
    std::string content;
    CommandTable expected;
};

class ReadFile : public ::testing::TestWithParam<ReadCase> {};

// The table starts with a stale "old" row, so every case also proves that reading replaces the
// table rather than appending to it.
TEST_P(ReadFile, GivesTheRows) {
    TempFolder dir;
    const std::string file = dir.write("t.par", GetParam().content);
    CommandTable table{Row("9", "old", "9", "9", "9")};
    Cmd_Read_from_file(table, file);
    EXPECT_EQ(table, GetParam().expected);
}

// The same cases without a file, so the text reader must apply exactly the rules of the file
// reader.
TEST_P(ReadFile, TextInMemoryGivesTheSameRows) {
    CommandTable table{Row("9", "old", "9", "9", "9")};
    Cmd_Read_from_text(table, GetParam().content);
    EXPECT_EQ(table, GetParam().expected);
}

// Section [0] with no order, or an order of only blanks, ends reading at once, so [1] is never
// reached. A lone order gives name "" and "0" in the other three cells. [2] after [0] is not read
// because [1] is missing. Keys match in any case and order, and "007" stays text. Named sections
// are skipped, and a slave of "x" is kept as it stands.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFile,
    ::testing::Values(
        ReadCase{"SectionZeroWithoutOrder", "[0]\nReg_Name=x\n[1]\nCmd_Order=1\nReg_Name=y\n", {}},
        ReadCase{"SectionZeroBlankOrder", "[0]\nCmd_Order=   \n[1]\nCmd_Order=1\n", {}},
        ReadCase{"OnlyOrderGivesDefaults", "[0]\nCmd_Order=7\n", {Row("7", "", "0", "0", "0")}},
        ReadCase{"StopsAtFirstGap",
                 "[0]\nCmd_Order=0\n[2]\nCmd_Order=2\n",
                 {Row("0", "", "0", "0", "0")}},
        ReadCase{"KeysAnyCaseAnyOrder",
                 "[0]\nreg_type=读写\nCMD_ORDER=3\nreg_address=007\nSLAVE_address=2\n"
                 "reg_name=温度\n",
                 {Row("3", "温度", "2", "007", "读写")}},
        ReadCase{"OtherSectionsIgnored",
                 "[Net]\nIP=1.2.3.4\n[0]\nCmd_Order=0\nSlave_Address=x\n[PORT1]\nA=1\n",
                 {Row("0", "", "x", "0", "0")}}),
    [](const auto &info) { return std::string(info.param.label); });

// A missing file clears the table instead of keeping the earlier rows, and no exception is
// expected.
TEST(ReadFileLimits, MissingFileIsEmptyTable) {
    TempFolder dir;
    CommandTable table{Row("0", "", "1", "1", "只读")};
    Cmd_Read_from_file(table, dir.path("none.par"));
    EXPECT_TRUE(table.empty());
}

// 150 sections are written but only [0] through [100] are read, giving 101 rows; the last one has
// order 100 and register 100 + 100 = 200.
TEST(ReadFileLimits, StopsAfterSection100) {
    TempFolder dir;
    const std::string file = dir.write("t.par", Sections(0, 150));
    CommandTable table;
    Cmd_Read_from_file(table, file);
    ASSERT_EQ(table.size(), 101u);
    EXPECT_EQ(table.front(), Row("0", "R0", "1", "100", "只读"));
    EXPECT_EQ(table.back(), Row("100", "R100", "1", "200", "只读"));
}

// The bytes must match exactly: one section per row in table order, keys in the fixed order
// Cmd_Order, Reg_Name, Slave_Address, Reg_Address, Reg_Type, and each line ended by a lone \n.
TEST(WriteFile, WritesTheSectionsInOrder) {
    TempFolder dir;
    const std::string file = dir.path("new.par");
    Cmd_Write_to_File({Row("0", "T1", "1", "100", "只读"), Row("1", "T2", "1", "101", "读写")},
                      file);
    EXPECT_EQ(ReadBytes(file), "[0]\nCmd_Order=0\nReg_Name=T1\nSlave_Address=1\nReg_Address=100\n"
                               "Reg_Type=只读\n[1]\nCmd_Order=1\nReg_Name=T2\nSlave_Address=1\n"
                               "Reg_Address=101\nReg_Type=读写\n");
}

// The file holds [Net], sections [0] to [4] and two port sections; writing three rows must delete
// [3] and [4] and keep every named section's values.
TEST(WriteFile, ShorterTableOverLongerKeepsParameterSections) {
    TempFolder dir;
    const std::string file = dir.write("t.par", "[Net]\nIP=10.0.0.5\n" + Sections(0, 5) +
                                                    "[PORT1]\nBaud=9600\n"
                                                    "[PORT2]\nBaud=4800\n");
    const CommandTable three{Row("0", "a", "2", "1", "读写"), Row("1", "b", "2", "2", "读写"),
                             Row("2", "c", "2", "3", "读写")};
    Cmd_Write_to_File(three, file);

    CommandTable back;
    Cmd_Read_from_file(back, file);
    EXPECT_EQ(back, three);
    // A leftover [3] would be read back as a fourth row, because reading stops only at the first
    // missing section.
    EXPECT_EQ(IniReadString(file, "3", "Cmd_Order", ""), "");
    EXPECT_EQ(IniReadString(file, "4", "Reg_Name", ""), "");
    EXPECT_EQ(IniReadString(file, "Net", "IP", ""), "10.0.0.5");
    EXPECT_EQ(IniReadString(file, "PORT1", "Baud", ""), "9600");
    EXPECT_EQ(IniReadString(file, "PORT2", "Baud", ""), "4800");
}

// "007" and an empty name survive unchanged, the blanks around " 压力 " are gone after reading, and
// empty slave, register and type cells come back as "0".
TEST(WriteFile, RoundTripKeepsTextsButNotBlanksAndEmptyNumbers) {
    TempFolder dir;
    const std::string file = dir.path("t.par");
    Cmd_Write_to_File({Row("0", "", "1", "007", "只读"), Row("1", " 压力 ", "", "", "")}, file);
    CommandTable back;
    Cmd_Read_from_file(back, file);
    EXPECT_EQ(back,
              (CommandTable{Row("0", "", "1", "007", "只读"), Row("1", "压力", "0", "0", "0")}));
}

// The empty table must remove [0] to [2], so the read clears the placeholder row, while [Net]
// keeps IP=1.
TEST(WriteFile, EmptyTableLeavesNoRowBehind) {
    TempFolder dir;
    const std::string file = dir.write("t.par", Sections(0, 3) + "[Net]\nIP=1\n");
    Cmd_Write_to_File({}, file);
    CommandTable back{Row("0", "", "", "", "")};
    Cmd_Read_from_file(back, file);
    EXPECT_TRUE(back.empty());
    EXPECT_EQ(IniReadString(file, "Net", "IP", ""), "1");
}

// 102 rows would be read back as only 101, and a name with a line break would split its section
// line, so both writes must throw before the file bytes change.
TEST(WriteFile, RefusesWhatCannotBeReadBackBeforeTouchingTheFile) {
    TempFolder dir;
    const std::string original = Sections(0, 2);
    const std::string file = dir.write("t.par", original);

    CommandTable tooLong(102, Row("0", "", "1", "1", "只读"));
    EXPECT_THROW(Cmd_Write_to_File(tooLong, file), Failure);
    EXPECT_EQ(ReadBytes(file), original);

    CommandTable lineBreak{Row("0", "a\nb", "1", "1", "只读")};
    EXPECT_THROW(Cmd_Write_to_File(lineBreak, file), Failure);
    EXPECT_EQ(ReadBytes(file), original);
}

// 101 rows is the largest table that survives a round trip, matching the reader's stop after
// [100].
TEST(WriteFile, Writes101Rows) {
    TempFolder dir;
    const std::string file = dir.path("t.par");
    CommandTable table;
    for (int i = 0; i < 101; ++i)
        table.push_back(Row(std::to_string(i), "n", "1", std::to_string(i), "读写"));
    Cmd_Write_to_File(table, file);
    CommandTable back;
    Cmd_Read_from_file(back, file);
    EXPECT_EQ(back, table);
}

// The folder "missing" is never created, so the write must fail, and the Failure text must contain
// the full path.
TEST(WriteFile, UnwritablePlaceThrowsNamingTheFile) {
    TempFolder dir;
    const std::string file = dir.path("missing/t.par");
    try {
        Cmd_Write_to_File({Row("0", "a", "1", "1", "只读")}, file);
        // Reached only when no exception was thrown.
        FAIL() << "no error";
    } catch (const Failure &e) {
        EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
}

// Skipped where the helper reports no GB18030 support; the file uses \r\n line ends and GB18030
// bytes, and reading must give the same UTF-8 texts the other tests compare against, with absent
// cells still defaulting to "0".
TEST(ReadFileEncoding, Gb18030FileReadsItsChineseTexts) {
    if (!test::HaveGb18030())
        GTEST_SKIP() << test::kNoGb18030;
    TempFolder dir;
    // "温度" and "读写" in GB18030.
    const std::string file = dir.write(
        "t.par",
        "[0]\r\nCmd_Order=0\r\nReg_Name=\xCE\xC2\xB6\xC8\r\nReg_Type=\xB6\xC1\xD0\xB4\r\n");
    CommandTable table;
    Cmd_Read_from_file(table, file);
    EXPECT_EQ(table, (CommandTable{Row("0", "温度", "0", "0", "读写")}));
}

} // namespace
} // namespace tolvane
