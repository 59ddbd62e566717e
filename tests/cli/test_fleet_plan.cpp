// Fleet plans read and checked in-process: what a good plan holds, and a table of bad plans
// each refused naming its line and column.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

#include "cli/backup_plan_check.h"
#include "cli/fleet_plan.h"
#include "cli/fleet_selection.h"

namespace tolvane::cli {
namespace {

// Two-row command table in INI form, sections [0] and [1] whose Cmd_Order equals their position.
// It serves as the good table t.par and later as a backup folder's table1.par.
const char kTable[] =
    "[0]\nCmd_Order=0\nReg_Name=a\nSlave_Address=1\nReg_Address=5\nReg_Type=只读\n"
    "[1]\nCmd_Order=1\nReg_Name=b\nSlave_Address=2\nReg_Address=6\nReg_Type=读写\n";

// Each test gets a fresh QTemporaryDir. Plans name their files relative to it, and ReadFleetPlan
// is handed this folder as the base that resolves those names.
class FleetPlan : public ::testing::Test {
  protected:
    void SetUp() override {
        Write("t.par", kTable);
        // The second section's Cmd_Order is 5 where position 1 is expected, which the case "order
        // out of sequence" is refused for.
        Write("gaps.par", "[0]\nCmd_Order=0\nSlave_Address=1\nReg_Address=5\nReg_Type=只读\n"
                          "[1]\nCmd_Order=5\nSlave_Address=1\nReg_Address=6\nReg_Type=只读\n");
        // No numbered section at all, so the file holds no table ("no table in file").
        Write("empty.par", "[Other]\nx=1\n");
        // Register 65536 is one past 65535; the module would keep only its low bits, 0. It is
        // refused unless wrap is passed.
        Write("wide.par", "[0]\nCmd_Order=0\nSlave_Address=1\nReg_Address=65536\nReg_Type=只读\n");
        // full.ini has [Net], [PORT1] and [PORT2]. port1.ini lacks [Net] and [PORT2], so it is
        // refused naming both unless allowDefaults is true, as the last line of the good-plan test
        // shows.
        Write("full.ini", "[Net]\nuIP=127.0.0.2\n[PORT1]\nLocalPort=1500\n[PORT2]\nWK=2\n");
        Write("port1.ini", "[PORT1]\nLocalPort=1500\n");
    }
    // Binary mode writes the text byte for byte, so LF stays LF and the UTF-8 bytes reach the file
    // unchanged.
    void Write(const std::string &name, const std::string &text) {
        std::ofstream(folder() + "/" + name, std::ios::binary) << text;
    }
    std::string folder() const { return dir.path().toStdString(); }
    // Parsing and the file check both throw Failure. The table rows the tests read afterwards
    // (tableRows) are looked at only after both have run.
    std::vector<FleetRow> Read(const std::string &csv, bool allowDefaults = false) {
        std::vector<FleetRow> rows = ReadFleetPlan(csv, folder());
        CheckPlanFiles(rows, allowDefaults);
        return rows;
    }
    QTemporaryDir dir;
};

// One plan exercises the lenient parts: a UTF-8 BOM, a padded header cell " params ", mixed header
// case, CRLF, a colon-separated lower-case MAC, set pairs with blanks and a trailing ';', and
// empty cells meaning nothing given.
TEST_F(FleetPlan, GoodPlanGivesEachRowItsModuleFilesSettingsAndReboot) {
    const auto rows =
        Read("\xEF\xBB\xBF"
             "MAC, params ,set,table1,table2,Reboot\r\n"
             "00-00-00-22-36-78,full.ini,edtLocal_Port1=4321; cbbWK2=#-1 ;,t.par,,YES\r\n"
             "00:00:00:22:36:7a,,,,t.par,\r\n");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].line, 2u);
    EXPECT_EQ(rows[0].target(), "00-00-00-22-36-78");
    EXPECT_EQ(rows[0].params, folder() + "/full.ini");
    EXPECT_EQ(rows[0].sets, (std::vector<std::pair<std::string, std::string>>{
                                {"edtLocal_Port1", "4321"}, {"cbbWK2", "#-1"}}));
    EXPECT_EQ(rows[0].tables[0], folder() + "/t.par");
    EXPECT_EQ(rows[0].tableRows[0].size(), 2u);
    EXPECT_TRUE(rows[0].tables[1].empty());
    EXPECT_TRUE(rows[0].reboot);
    // "00:00:00:22:36:7a" comes back dash-separated and upper-case, the same spelling as the first
    // row's target.
    EXPECT_EQ(rows[1].target(), "00-00-00-22-36-7A");
    EXPECT_EQ(rows[1].tableRows[1].size(), 2u);
    EXPECT_FALSE(rows[1].reboot);

    // An ip column instead of mac; an absolute table path is kept as given.
    const auto byIp = Read("ip,table1\n127.0.0.2," + folder() + "/t.par\n");
    EXPECT_EQ(byIp[0].target(), "127.0.0.2");
    EXPECT_EQ(byIp[0].tables[0], folder() + "/t.par");
    EXPECT_EQ(Read("mac,params\n00-00-00-22-36-78,port1.ini\n", true).size(), 1u);
}

TEST_F(FleetPlan, BadPlansAreRefusedNamingLineAndColumn) {
    const std::string mac = "00-00-00-22-36-78";
    const struct {
        const char *label;
        std::string csv;
        const char *mentions;
    } cases[] = {
        {"empty", "", "表头"},
        {"header only", "mac,set\n", "没有模块"},
        {"unknown column", "mac,colour\n" + mac + ",red\n", "第 1 行，第 2 列（colour）"},
        {"column twice", "mac,set,set\n" + mac + ",,\n", "第 1 行，第 3 列（set）"},
        {"neither mac nor ip", "set\nedtLocal_Port1=1\n", "mac 或 ip"},
        {"both mac and ip", "mac,ip\n" + mac + ",127.0.0.2\n", "mac 或 ip"},
        {"bad MAC", "mac\n00-00-00-22-36\n", "第 2 行，第 1 列（mac）"},
        {"bad IP", "ip,set\n127.0.0.2,\n127.0.0.256,\n", "第 3 行，第 1 列（ip）"},
        {"too few columns", "mac,set\n" + mac + "\n", "第 2 行"},
        {"unknown field", "mac,set\n" + mac + ",nosuch=1\n", "第 2 行，第 2 列（set）"},
        {"pair without =", "mac,set\n" + mac + ",edtLocal_Port1\n", "第 2 行，第 2 列（set）"},
        {"value a field refuses", "mac,set\n" + mac + ",chk_DHCP_EN=2\n",
         "第 2 行，第 2 列（set）"},
        {"reboot word", "mac,reboot\n" + mac + ",maybe\n", "第 2 行，第 2 列（reboot）"},
        {"module twice", "mac,reboot\n" + mac + ",yes\n00:00:00:22:36:78,no\n",
         "第 3 行，第 1 列（mac）"},
        {"missing table", "mac,table1\n" + mac + ",none.par\n", "第 2 行，列 table1"},
        {"table is a folder", "mac,table2\n" + mac + ",.\n", "第 2 行，列 table2"},
        {"no table in file", "mac,table1\n" + mac + ",empty.par\n", "第 2 行，列 table1"},
        {"order out of sequence", "mac,table1\n" + mac + ",gaps.par\n", "第 2 行，列 table1"},
        {"register beyond 65535", "mac,table1\n" + mac + ",wide.par\n",
         "第 2 行，列 table1：以下数值超出模块能保存的范围，模块只会保存其低位：\n"
         "  第 0 行（从 0 数起）的寄存器地址 “65536” 将存为 0（范围 0–65535）\n"},
        {"missing params", "mac,params\n" + mac + ",none.ini\n", "第 2 行，列 params"},
        {"params lacking sections", "mac,params\n" + mac + ",port1.ini\n", "[Net]、[PORT2]"},
        {"not UTF-8", "mac,set\n" + mac + ",\xC0\xAF\n", "UTF-8"},
    };
    for (const auto &c : cases) {
        try {
            Read(c.csv);
            // ADD_FAILURE rather than FAIL, so one wrongly accepted plan does not stop the
            // remaining cases from being checked.
            ADD_FAILURE() << c.label << ": accepted";
        } catch (const Failure &e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos)
                << c.label << ": " << e.what();
        }
    }
}

// Only fleet --wrap takes such a table (backup's check of its own files never does).
TEST_F(FleetPlan, TableThatDoesNotFitPassesOnlyWithWrap) {
    // ReadFleetPlan alone does not check the table's numbers; that happens in CheckPlanFiles.
    std::vector<FleetRow> rows =
        ReadFleetPlan("mac,table1\n00-00-00-22-36-78,wide.par\n", folder());
    EXPECT_THROW(CheckPlanFiles(rows, false), Failure);
    // The third argument lets the oversize table through, and the row still holds the text
    // "65536"; only the module keeps the low bits.
    CheckPlanFiles(rows, false, true);
    ASSERT_EQ(rows[0].tableRows[0].size(), 1u);
    EXPECT_EQ(rows[0].tableRows[0][0].regAddress, "65536");
}

// The MAC is 00-00-00-22-36-<macLast>, so 0x78 gives 00-00-00-22-36-78. Other fields of
// FoundModule keep their defaults.
FoundModule Found(Ipv4Bytes ip, std::uint8_t macLast) {
    FoundModule m;
    m.ip = ip;
    m.mac = {0x00, 0x00, 0x00, 0x22, 0x36, macLast};
    return m;
}

TEST_F(FleetPlan, RowsMatchTheirModulesAndAmbiguousAnswersAreRefused) {
    // The third answer repeats the first, same MAC at the same IP. This counts as one module
    // answering twice, not as an ambiguity.
    const std::vector<FoundModule> found = {
        Found({127, 0, 0, 2}, 0x78), Found({127, 0, 0, 3}, 0x79), Found({127, 0, 0, 2}, 0x78)};
    const auto rows =
        ReadFleetPlan("mac\n00-00-00-22-36-79\n00-00-00-22-36-78\n00-00-00-22-36-99\n", folder());
    // One entry per plan row, indexing found. Row ...79 matches answer 1, row ...78 the first of
    // its two identical answers (0), and ...99 matches nothing, giving nullopt rather than an
    // error.
    EXPECT_EQ(MatchPlan(rows, found),
              (std::vector<std::optional<std::size_t>>{1, 0, std::nullopt}));

    const struct {
        const char *label;
        std::string csv;
        std::vector<FoundModule> found;
        const char *mentions;
    } bad[] = {
        {"MAC at two IPs",
         "mac\n00-00-00-22-36-78\n",
         {Found({127, 0, 0, 2}, 0x78), Found({127, 0, 0, 9}, 0x78)},
         "127.0.0.2、127.0.0.9"},
        {"IP claimed by two MACs",
         "ip\n127.0.0.2\n",
         {Found({127, 0, 0, 2}, 0x78), Found({127, 0, 0, 2}, 0x01)},
         "00-00-00-22-36-78、00-00-00-22-36-01"},
        {"forged reply for a row's MAC",
         "mac\n00-00-00-22-36-78\n",
         {Found({127, 0, 0, 2}, 0x78), Found({127, 0, 0, 2}, 0x01)},
         "第 2 行"},
    };
    for (const auto &c : bad) {
        try {
            // Only matching is tested here, so the plan's files are never checked.
            MatchPlan(ReadFleetPlan(c.csv, folder()), c.found);
            ADD_FAILURE() << c.label << ": accepted";
        } catch (const Failure &e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos)
                << c.label << ": " << e.what();
        }
    }
}

// --only keeps the rows it names, by MAC after --map or by IP, and refuses a name that is no
// row of the plan before anything is sent.
TEST_F(FleetPlan, OnlyKeepsTheRowsItNamesAfterTheMap) {
    const std::string byMac = "mac\n00-00-00-22-36-78\n00-00-00-22-36-79\n00-00-00-22-36-7A\n";
    const std::string byIp = "ip\n127.0.0.2\n127.0.0.3\n";
    const struct {
        const char *label;
        std::string csv;
        std::vector<std::string> maps, only;
        std::vector<std::size_t> lines; // kept; empty: refused
        const char *mentions;
    } cases[] = {
        {"nothing named keeps all", byMac, {}, {}, {2, 3, 4}, ""},
        {"one MAC", byMac, {}, {"00:00:00:22:36:79"}, {3}, ""},
        {"two MACs in plan order",
         byMac,
         {},
         {"00-00-00-22-36-7a", "00-00-00-22-36-78"},
         {2, 4},
         ""},
        {"the spare a row is mapped to",
         byMac,
         {"00-00-00-22-36-79=02-00-00-00-00-99"},
         {"02-00-00-00-00-99"},
         {3},
         ""},
        {"one IP", byIp, {}, {" 127.0.0.3 "}, {3}, ""},
        {"the MAC mapped away",
         byMac,
         {"00-00-00-22-36-79=02-00-00-00-00-99"},
         {"00-00-00-22-36-79"},
         {},
         "--only “00-00-00-22-36-79”：计划中（--map 之后）没有"},
        {"a MAC of no row",
         byMac,
         {},
         {"00-00-00-22-36-78", "00-00-00-99-99-99"},
         {},
         "“00-00-00-99-99-99”"},
        {"an IP for a plan by MAC", byMac, {}, {"127.0.0.2"}, {}, "计划按 mac 列"},
        {"a MAC for a plan by IP", byIp, {}, {"00-00-00-22-36-78"}, {}, "计划按 ip 列"},
        {"neither", byMac, {}, {"spare"}, {}, "“spare”：应为"},
    };
    for (const auto &c : cases) {
        // The map is applied before the filter, so a mapped row is known to --only by its new MAC
        // alone. Names are normalised like plan cells (colons, lower case, surrounding blanks),
        // and the kept rows stay in plan order, not --only order.
        std::vector<FleetRow> rows = ReadFleetPlan(c.csv, folder());
        ApplyMacMap(rows, c.maps);
        try {
            KeepOnlyRows(rows, c.only);
            std::vector<std::size_t> lines;
            for (const FleetRow &row : rows)
                lines.push_back(row.line);
            EXPECT_EQ(lines, c.lines) << c.label;
        } catch (const Failure &e) {
            // A refusal is expected only in the cases whose kept lines are empty.
            EXPECT_TRUE(c.lines.empty()) << c.label << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos)
                << c.label << ": " << e.what();
        }
    }
}

// A port-2 table goes only to a module whose version has the second port: the late layout
// above version 100 has not (V150), the early one above 100 has (V130), as have those below.
TEST_F(FleetPlan, Table2IsRefusedForAModuleWithOnePort) {
    // A one-row plan whose single table column is the given one, both pointing at t.par.
    const auto plan = [&](const char *columns) {
        return ReadFleetPlan(std::string("mac,") + columns + "\n00-00-00-22-36-78,t.par\n",
                             folder());
    };
    // Only version 150 with table2 is refused. The same version with table1, and versions 130, 52
    // and 30 with table2, are accepted.
    const struct {
        std::uint16_t version;
        const char *column;
        bool refused;
    } cases[] = {{150, "table2", true},
                 {150, "table1", false},
                 {130, "table2", false},
                 {52, "table2", false},
                 {30, "table2", false}};
    for (const auto &c : cases) {
        FoundModule module = Found({127, 0, 0, 2}, 0x78);
        module.version = c.version;
        try {
            EXPECT_EQ(MatchPlan(plan(c.column), {module}),
                      (std::vector<std::optional<std::size_t>>{0}));
            EXPECT_FALSE(c.refused) << "V" << c.version << " " << c.column << ": accepted";
        } catch (const Failure &e) {
            EXPECT_TRUE(c.refused) << "V" << c.version << " " << c.column << ": " << e.what();
            // The refusal names the plan line (2), the module's version as V150 and the column
            // table2.
            const std::string text = e.what();
            EXPECT_NE(text.find("计划第 2 行"), std::string::npos) << text;
            EXPECT_NE(text.find("V150"), std::string::npos) << text;
            EXPECT_NE(text.find("table2"), std::string::npos) << text;
        }
    }
}

} // namespace
} // namespace tolvane::cli

namespace tolvane::cli {
namespace {

// A plan beside backup folders: 78 holds a port 1 table, 79 settings only, and 7A is a link
// (not a folder of this backup).
class PlanBesideBackup : public FleetPlan {
  protected:
    // Overrides FleetPlan::SetUp instead of extending it, so t.par and the other plan files are
    // not written. The folder holds only the backup layout: per-MAC folders, each with a
    // settings.Par containing just [Net].
    void SetUp() override {
        for (const char *mac : {"00-00-00-22-36-78", "00-00-00-22-36-79"}) {
            ASSERT_TRUE(QDir(dir.path()).mkpath(mac));
            Write(std::string(mac) + "/settings.Par", "[Net]\n");
        }
        Write("00-00-00-22-36-78/table1.par", kTable);
        // 7A is a link to 78's folder. No accepted case names it, so the check must not take it
        // for a backup folder of its own.
        ASSERT_TRUE(
            QFile::link(dir.filePath("00-00-00-22-36-78"), dir.filePath("00-00-00-22-36-7A")));
    }
};

// Every MAC folder of the backup needs a plan row whose params and table columns name exactly the
// files it holds. A spare MAC still matches, through the paths it names. Paths spelled with ./ or
// 79/../78 resolve to the same files.
TEST_F(PlanBesideBackup, EachFolderNeedsItsRowNamingExactlyItsTables) {
    // Each prefix holds MAC and params and ends with a comma, so the case appends table1 and
    // table2.
    const std::string m78 = "00-00-00-22-36-78,00-00-00-22-36-78/settings.Par,";
    const std::string m79 = "00-00-00-22-36-79,00-00-00-22-36-79/settings.Par,";
    const std::string header = "mac,params,table1,table2\n";
    const struct {
        const char *label;
        std::string csv;
        const char *refusal; // empty: accepted
    } cases[] = {
        {"as written", header + m78 + "00-00-00-22-36-78/table1.par,\n" + m79 + ",\n", ""},
        {"row sent to a spare",
         header +
             "02-00-00-00-00-99,00-00-00-22-36-78/settings.Par,"
             "00-00-00-22-36-78/table1.par,\n" +
             m79 + ",\n",
         ""},
        {"other spellings",
         header +
             "00-00-00-22-36-78,./00-00-00-22-36-78/settings.Par,"
             "00-00-00-22-36-79/../00-00-00-22-36-78/table1.par,\n" +
             m79 + ",\n",
         ""},
        {"table not named", header + m78 + ",\n" + m79 + ",\n",
         "文件夹中有 00-00-00-22-36-78/table1.par，计划第 2 行的 table1 却没有写它"},
        {"table not in the folder",
         header + m78 + "00-00-00-22-36-78/table1.par,\n" + m79 + ",00-00-00-22-36-79/table2.par\n",
         "计划第 3 行写了 00-00-00-22-36-79/table2.par，文件夹中却没有它"},
        {"folder left out", header + m78 + "00-00-00-22-36-78/table1.par,\n",
         "文件夹 00-00-00-22-36-79 没有写在计划中"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const auto rows = ReadFleetPlan(c.csv, folder());
        try {
            CheckPlanMatchesBackupFolders(rows, folder());
            // Reached only when the check accepts, which must be a case with an empty refusal.
            EXPECT_STREQ(c.refusal, "");
        } catch (const Failure &e) {
            // Every refusal here must be of the invalid-input kind, not only carry the right text.
            EXPECT_EQ(e.kind(), ProblemKind::InvalidInput);
            EXPECT_NE(std::string(c.refusal), "") << e.what();
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace tolvane::cli
