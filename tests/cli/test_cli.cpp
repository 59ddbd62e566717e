// tolvane-cli as scripts use it: real processes against tolvane-sim on loopback.
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/cli_process.h"
#include "support/files.h"
#include "support/search_only_module.h"
#include "support/sim_process.h"
#include "settings/settings_fields.h"

namespace tolvane {
namespace {

using testing::SimProcess;

using testing::CliResult;
using testing::RunCliFromLoopback;
using testing::WriteFile;

// SkipEmptyParts drops the empty piece after the final newline, so "a\nb\n" gives two lines and
// empty output gives none.
QStringList Lines(const QString &text) {
    return text.split('\n', Qt::SkipEmptyParts);
}

class CliAgainstSim : public ::testing::Test {
  protected:
    void SetUp() override {
        sim = std::make_unique<SimProcess>(
            QStringList{"--modules", "2", "--first-ip", "127.0.0.2", "--version", "52,30"});
        ASSERT_FALSE(sim->waitReady().isEmpty());
    }
    // Held by pointer so it is created in SetUp, where a failed start can be asserted, and its log
    // read later through err().
    std::unique_ptr<SimProcess> sim;
    QTemporaryDir dir;
};

TEST_F(CliAgainstSim, SearchPrintsOneLinePerModuleInListOrder) {
    const CliResult r = RunCliFromLoopback({"search"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
    // Each line is address, MAC as six dash-separated hex pairs, then version; the address part
    // allows only .2 and .3, the simulator's two modules.
    const QRegularExpression form(
        QStringLiteral("^127\\.0\\.0\\.[23] [0-9A-F]{2}(-[0-9A-F]{2}){5} V(52|30)$"));
    for (const QString &line : lines)
        EXPECT_TRUE(form.match(line).hasMatch()) << line.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("127.0.0.2 ")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" V52")));
}

TEST_F(CliAgainstSim, ShowPrintsEveryFieldByItsName) {
    const CliResult r = RunCliFromLoopback({"show", "127.0.0.3"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = Lines(r.out);
    // One name=value line per field of the settings table, so a field missing or shown twice
    // changes the count.
    EXPECT_EQ(static_cast<std::size_t>(lines.size()), SettingsFieldTable().size());
    for (const char *expected :
         {"edtModule_IP=127.0.0.3", "edtModule_Version=V30", "UDP_RemoteIP=127.0.0.1",
          "cbbWK1=6-ModbusServer-RTU", "chk_DHCP_EN=0", "cbbBandRate2=9600"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(expected))) << expected;
}

TEST_F(CliAgainstSim, WriteAppliesFileThenSetsAndTheModuleKeepsThem) {
    const QString params = dir.filePath("site.par");
    // The file sets local port 1500 and mode 2, but the --set options replace both, so the module
    // shows 4321 and an empty cbbWK2, while DescPort 777 and the gateway come from the file alone.
    ASSERT_TRUE(WriteFile(params,
                          "[Net]\nuIP=127.0.0.2\nuGateWay=127.0.0.1\n[PORT1]\nDescPort=777\n"
                          "LocalPort=1500\n[PORT2]\nWK=2\n"));
    const CliResult r = RunCliFromLoopback({"write", "127.0.0.2", "--params", params, "--set",
                                            "edtLocal_Port1=4321", "--set", "cbbWK2=#-1", "--set",
                                            "chk_DHCP_EN=1"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("接收成功。\n"));
    const QStringList shown = Lines(RunCliFromLoopback({"show", "127.0.0.2"}).out);
    // QStringList::contains compares whole lines, so "cbbWK2=" requires the value to be empty, not
    // just present.
    for (const char *expected : {"edtDesc_Port1=777", "edtLocal_Port1=4321",
                                 "cbbWK2=", "chk_DHCP_EN=1", "edtModule_GateWay=127.0.0.1"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(expected))) << expected;
}

TEST_F(CliAgainstSim, SaveParamsWritesTheShownFields) {
    const QString file = dir.filePath("saved.Par");
    const CliResult r = RunCliFromLoopback({"save-params", "127.0.0.3", file});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("UIP=127.0.0.3"));
    EXPECT_TRUE(text.contains("[PORT2]"));
}

TEST_F(CliAgainstSim, RebootAndFactoryResetAreAcknowledged) {
    CliResult r = RunCliFromLoopback({"reboot", "127.0.0.2"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("模块重启成功。\n"));
    // Without --yes the reset needs a terminal to confirm on; here it exits 2, names --yes, and
    // the sim log shows no reset arrived.
    r = RunCliFromLoopback({"factory-reset", "127.0.0.2"});
    EXPECT_EQ(r.code, 2) << "no terminal to ask on";
    EXPECT_TRUE(r.err.contains(QStringLiteral("--yes")));
    EXPECT_FALSE(sim->err().contains(QStringLiteral("factory reset")));
    r = RunCliFromLoopback({"factory-reset", "127.0.0.2", "--yes"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("模块重启成功。\n"));
}

// Each row must fail with exit 2 and a stderr quoting the bad field or value; no "write accepted"
// in the sim log shows none reached a module.
TEST_F(CliAgainstSim, BadInputIsRefusedBeforeAnythingIsSent) {
    const struct {
        QStringList args;
        const char *mentions;
    } rows[] = {
        {{"write", "127.0.0.2", "--set", "edtModule_IP="}, "IP地址不能为空."},
        {{"write", "127.0.0.2", "--set", "edtDesc_IP1=1.2"}, "“1.2”"},
        {{"write", "127.0.0.2", "--set", "cbbWK1=bogus"}, "bogus"},
        {{"write", "127.0.0.2", "--set", "nosuchfield=1"}, "nosuchfield"},
        {{"write", "127.0.0.2", "--set", "chk_DHCP_EN=2"}, "chk_DHCP_EN"},
        {{"frobnicate"}, "frobnicate"},
        {{"save-params", "127.0.0.2", "--verbose"}, "save-params 缺少参数 FILE"},
    };
    for (const auto &row : rows) {
        const CliResult r = RunCliFromLoopback(row.args);
        EXPECT_EQ(r.code, 2) << row.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(row.mentions))) << r.err.toStdString();
    }
    EXPECT_FALSE(sim->err().contains(QStringLiteral("write accepted")));
}

// Input that is wrong before any module is involved: exit 2, and not even a search goes out.
TEST_F(CliAgainstSim, BadInputSendsNothingAtAll) {
    // This local folder hides the fixture's dir; it holds a FIFO and two regular files with
    // unusable content.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.par"));
    // A FIFO is refused like the folder itself, since neither is a regular file.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString binary = dir.filePath(QStringLiteral("binary.par"));
    const QString notParams = dir.filePath(QStringLiteral("notes.par"));
    // Valid parameter text followed by 16 NUL bytes, refused as binary.
    ASSERT_TRUE(WriteFile(binary, QByteArray("[Net]\nUIP=10.0.0.1\n") + QByteArray(16, '\0')));
    ASSERT_TRUE(WriteFile(notParams, "[Shopping]\nmilk=1\n"));
    const struct {
        QStringList args;
        QString mentions;
    } rows[] = {
        {{"write", "127.0.0.2", "--params", "/nonexistent/x.par"}, "/nonexistent/x.par"},
        {{"write", "127.0.0.2", "--params", dir.path()}, QStringLiteral("不是普通文件")},
        {{"write", "127.0.0.2", "--params", fifo}, QStringLiteral("不是普通文件")},
        {{"write", "127.0.0.2", "--params", binary}, QStringLiteral("二进制")},
        {{"write", "127.0.0.2", "--params", notParams}, QStringLiteral("不是参数文件")},
        {{"--from", "abc", "search"}, QStringLiteral("“abc”")},
        {{"--from", "999.1.1.1", "search"}, QStringLiteral("“999.1.1.1”")},
        {{"show", "abc"}, QStringLiteral("“abc”")},
        {{"reboot", "10.1.1"}, QStringLiteral("“10.1.1”")},
    };
    for (const auto &row : rows) {
        const CliResult r = RunCliFromLoopback(row.args);
        EXPECT_EQ(r.code, 2) << row.args.join(' ').toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(row.mentions)) << r.err.toStdString();
    }
    // Rows include bad --from and target addresses; no "search from" in the sim log shows no
    // search went out for any row.
    EXPECT_FALSE(sim->err().contains(QStringLiteral("search from"))) << sim->err().toStdString();
}

// An address part above 255 is stored by its low 8 bits: refused, unless --wrap, and then the
// user is told so.
TEST_F(CliAgainstSim, WrappedAddressPartIsWrittenOnlyWithWrap) {
    const CliResult refused =
        RunCliFromLoopback({"write", "127.0.0.2", "--set", "edtDesc_IP1=300.1.1.1"});
    EXPECT_EQ(refused.code, 2) << refused.err.toStdString();
    EXPECT_FALSE(sim->err().contains(QStringLiteral("write accepted")));
    const CliResult r =
        RunCliFromLoopback({"write", "127.0.0.2", "--set", "edtDesc_IP1=300.1.1.1", "--wrap"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("edtDesc_IP1"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("44.1.1.1"))) << r.err.toStdString();
    const CliResult shown = RunCliFromLoopback({"show", "127.0.0.2"});
    EXPECT_TRUE(shown.out.contains(QStringLiteral("edtDesc_IP1=44.1.1.1\n")));
}

// A huge value is quoted short in the error, not echoed whole.
TEST_F(CliAgainstSim, LongValuesAreQuotedShort) {
    // A 100000-character value still fails with exit 2, but stderr stays under 1000 characters and
    // marks the cut with an ellipsis.
    const CliResult r = RunCliFromLoopback(
        {"write", "127.0.0.2", "--set", "cbbWK1=" + QString(100000, QLatin1Char('x'))});
    EXPECT_EQ(r.code, 2);
    EXPECT_LT(r.err.size(), 1000) << r.err.size();
    EXPECT_TRUE(r.err.contains(QStringLiteral("…")));
}

TEST_F(CliAgainstSim, UnknownModuleIsNotFound) {
    const CliResult r = RunCliFromLoopback({"show", "127.0.0.99"});
    EXPECT_EQ(r.code, 4);
    EXPECT_TRUE(r.err.contains(QStringLiteral("127.0.0.99")));
}

// No simulator runs here: a search nobody answers is still a success with empty output.
TEST(CliAlone, SearchWithNobodyAnsweringSucceedsEmpty) {
    const CliResult r = RunCliFromLoopback({"search"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
}

TEST(CliAlone, AddressTheHostDoesNotHaveFailsNamingIt) {
    const CliResult r = RunCliFromLoopback({"--from", "198.51.100.77", "search"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("198.51.100.77"))) << r.err.toStdString();
}

// A module that answers searches but never confirms anything else.
TEST(CliAlone, SilentModuleGivesNoAnswerInTime) {
    // bound() confirms the stand-alone module got its socket; the reboot it never confirms ends
    // with exit 3.
    testing::SearchOnlyModule module({127, 0, 0, 1});
    ASSERT_TRUE(module.bound());
    const CliResult r = RunCliFromLoopback({"reboot", "127.0.0.1"});
    EXPECT_EQ(r.code, 3) << r.err.toStdString();
}

} // namespace
} // namespace tolvane
