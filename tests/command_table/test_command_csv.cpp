/*
 * Tests converting a command table to and from CSV. Export writes a fixed header and CRLF rows,
 * quoting cells with commas or quotes and putting an apostrophe before cells a spreadsheet would
 * run. Import undoes this, renumbers order by position, accepts a BOM, LF and loose header case,
 * and expands a length column into consecutive registers. Round-trip cases tie the two together.
 * Bad input throws Failure naming line and column.
 */
#include "command_table/command_csv.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// Arguments follow the row's field order: order, name, slave, register, type.
CommandRow Row(std::string order, std::string name, std::string slave, std::string reg,
               std::string type) {
    return {order, name, slave, reg, type};
}

TEST(CsvExport, HeaderThenRowsQuotedWhereNeeded) {
    // Export writes each cell's text as it stands: order 5 before 3, register "007" and type "0"
    // are not renumbered or reformatted. Embedded quotes are doubled inside the quoted cell.
    const CommandTable t{Row("5", "温度", "1", "007", "只读"), Row("3", "a,b", "2", "9", "读写"),
                         Row("x", "say \"hi\"", "", "", "0")};
    EXPECT_EQ(CommandTableToCsv(t), "order,name,slave,register,type\r\n"
                                    "5,温度,1,007,只读\r\n"
                                    "3,\"a,b\",2,9,读写\r\n"
                                    "x,\"say \"\"hi\"\"\",,,0\r\n");
}

TEST(CsvImport, ExportedTableComesBackRenumberedByPosition) {
    // Orders are already 0, 1, 2, because import replaces order with the row index. The "-2" slave
    // only survives because import strips the apostrophe export adds.
    const CommandTable t{Row("0", "温度", "1", "007", "只读"), Row("1", "a,b", "-2", "9", "读写"),
                         Row("2", "say \"hi\"", "3", "4", "0")};
    EXPECT_EQ(CommandTableFromCsv(CommandTableToCsv(t)), t);
}

TEST(CsvExport, CellsThatSpreadsheetsWouldRunGetAnApostrophe) {
    // Cells starting with =, -, + or @ gain an apostrophe. One already starting with an apostrophe
    // gains another, so import can always strip exactly one. "it's" is left alone. The apostrophe
    // is added before quoting, giving "'=a,b".
    const CommandTable t{Row("0", "=1+2", "-3", "+4", "@x"), Row("1", "'=a", "1", "2", "0"),
                         Row("2", "it's", "1", "2", "0"), Row("3", "=a,b", "1", "2", "0")};
    EXPECT_EQ(CommandTableToCsv(t), "order,name,slave,register,type\r\n"
                                    "0,'=1+2,'-3,'+4,'@x\r\n"
                                    "1,''=a,1,2,0\r\n"
                                    "2,it's,1,2,0\r\n"
                                    "3,\"'=a,b\",1,2,0\r\n");
}

TEST(CsvImport, RoundTripOfFormulaLikeCellsIsExact) {
    // Edge cells ("-", a lone apostrophe, a doubled one, a tab) all come back unchanged, so a tab
    // is not one of the refused control characters.
    const CommandTable t{Row("0", "=1+2", "-3", "-4", "只读"), Row("1", "'=a", "1", "2", "0"),
                         Row("2", "''@b", "1", "2", "读写"),   Row("3", "'plain", "1", "2", "0"),
                         Row("4", "-", "1", "2", "0"),         Row("5", "'", "1", "2", "0"),
                         Row("6", "tab\there", "1", "2", "0")};
    EXPECT_EQ(CommandTableFromCsv(CommandTableToCsv(t)), t);
}

TEST(CsvImport, OrderColumnIgnoredEmptyTypeReadOnlyBomAndLfAccepted) {
    // Header cells are trimmed and case-blind. A blank line is skipped. Orders 77 and empty become
    // 0 and 1, and an empty type becomes 只读.
    EXPECT_EQ(CommandTableFromCsv("\xEF\xBB\xBFOrder, Name ,SLAVE,register,type\n"
                                  "77,p,1,10,\n\n"
                                  ",q,2,11,读写"),
              (CommandTable{Row("0", "p", "1", "10", "只读"), Row("1", "q", "2", "11", "读写")}));
}

TEST(CsvImport, LengthAppendsConsecutiveRegistersAsTheEditorDoes) {
    // Length 3 on register 007 gives registers 7, 8, 9, all named T, and written as numbers, so
    // the leading zeros go. An empty length means one row whose register text "050" is kept.
    EXPECT_EQ(CommandTableFromCsv("order,name,slave,register,type,length\n"
                                  ",T,1,007,读写,3\n"
                                  ",U,2,050,,\n"),
              (CommandTable{Row("0", "T", "1", "7", "读写"), Row("1", "T", "1", "8", "读写"),
                            Row("2", "T", "1", "9", "读写"), Row("3", "U", "2", "050", "只读")}));
}

TEST(CsvImport, QuotedFieldsMayHoldCommasAndQuotes) {
    EXPECT_EQ(CommandTableFromCsv("order,name,slave,register,type\r\n\"0\",\"a,\"\"b\"\"\",1,2,"
                                  "\"只读\"\r\n"),
              (CommandTable{Row("0", "a,\"b\"", "1", "2", "只读")}));
}

TEST(CsvImport, Exactly101RowsAreAccepted) {
    // 100 from length plus one more row reaches 101, the most accepted; a second row of length 2
    // is refused.
    EXPECT_EQ(CommandTableFromCsv("order,name,slave,register,type,length\n,a,1,0,,100\n,b,1,0,,1\n")
                  .size(),
              101u);
}

struct BadCsv {
    const char *label;
    std::string csv;
    std::string mentions; // part of the message that locates the fault
};

class CsvImportRefuses : public ::testing::TestWithParam<BadCsv> {};

// A Failure must come, and its text must hold the case's locating fragment.
TEST_P(CsvImportRefuses, NamingLineAndColumn) {
    try {
        CommandTableFromCsv(GetParam().csv);
        FAIL() << "accepted";
    } catch (const Failure &e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().mentions), std::string::npos) << e.what();
    }
}

const std::string kHead = "order,name,slave,register,type\n";
const std::string kHeadLen = "order,name,slave,register,type,length\n";

std::string Rows(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += ",n,1," + std::to_string(i) + ",只读\n";
    return s;
}

// Number cells are not trimmed (" 1" is refused). Register 2147483648 is one past the largest
// 32-bit signed value, and a length of 2147483647 is refused too. A cell beyond the header's
// columns is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvImportRefuses,
    ::testing::Values(
        BadCsv{"Empty", "", "表头"}, BadCsv{"NoRows", kHead, "没有指令行"},
        BadCsv{"WrongHeader", "order,name,register,slave,type\n,a,1,2,\n", "第 1 行"},
        BadCsv{"MissingHeader", ",a,1,2,只读\n", "第 1 行"},
        BadCsv{"SlaveNotNumber", kHead + ",a,1,2,\n,b,x,2,\n", "第 3 行，第 3 列（slave）"},
        BadCsv{"SlaveWithBlank", kHead + ",a, 1,2,\n", "第 2 行，第 3 列（slave）"},
        BadCsv{"SlaveEmpty", kHead + ",a,,2,\n", "第 2 行，第 3 列（slave）"},
        BadCsv{"RegisterDecimal", kHead + ",a,1,1.5,\n", "第 2 行，第 4 列（register）"},
        BadCsv{"RegisterOutOfRange", kHead + ",a,1,2147483648,\n", "第 4 列（register）"},
        BadCsv{"LengthZero", kHeadLen + ",a,1,2,,0\n", "第 2 行，第 6 列（length）"},
        BadCsv{"LengthNotNumber", kHeadLen + ",a,1,2,,x\n", "第 6 列（length）"},
        BadCsv{"UnknownType", kHead + ",a,1,2,RW\n", "第 2 行，第 5 列（type）"},
        BadCsv{"NameWithLineBreak", kHead + ",\"a\nb\",1,2,\n", "第 2 行，第 2 列（name）"},
        BadCsv{"NameWithNul", kHead + ",a" + std::string(1, '\0') + "b,1,2,\n",
               "第 2 行，第 2 列（name）"},
        BadCsv{"NameWithEscape", kHead + ",x,1,2,\n,\x1B[2J,1,2,\n", "第 3 行，第 2 列（name）"},
        BadCsv{"NameWithBell", kHead + ",\"a\x07\",1,2,\n", "第 2 行，第 2 列（name）"},
        BadCsv{"NameWithDelete", kHead + ",a\x7F,1,2,\n", "第 2 行，第 2 列（name）"},
        BadCsv{"TooFewColumns", kHead + ",a,1,2\n", "第 2 行"},
        BadCsv{"LengthColumnWithoutHeader", kHead + ",a,1,2,,3\n", "第 2 行"},
        BadCsv{"UnclosedQuote", kHead + ",\"a,1,2,\n", "第 2 行"},
        BadCsv{"StrayQuote", kHead + ",a\"b,1,2,\n", "第 2 行"},
        BadCsv{"NotUtf8", kHead + ",\xC0\xAF,1,2,\n", "UTF-8"},
        BadCsv{"Over101Rows", kHead + Rows(102), "第 103 行"},
        BadCsv{"LengthOver101Rows", kHeadLen + ",a,1,0,,100\n,b,1,0,,2\n", "第 3 行"},
        BadCsv{"HugeLength", kHeadLen + ",a,1,0,,2147483647\n", "第 2 行"}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
} // namespace tolvane
