// tolvane-cli fleet against one tolvane-sim of several modules, some of them faulty, in the
// test's own network namespace.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/cli_process.h"
#include "support/command_table_file.h"
#include "support/files.h"
#include "support/sim_process.h"
#include "support/terminal_process.h"

namespace tolvane {
namespace {

using testing::CliResult;
using testing::RunCliFromLoopback;
using testing::SimProcess;

QByteArray TableFile(int rows) {
    return testing::CommandTableFile({.rows = rows});
}

class Fleet : public ::testing::Test {
  protected:
    void Write(const QString &name, const QByteArray &text) {
        ASSERT_TRUE(testing::WriteFile(dir.filePath(name), text)) << name.toStdString();
    }
    QString ReadReport() {
        return QString::fromUtf8(testing::ReadFile(dir.filePath("report.csv")));
    }
    QTemporaryDir dir;
};

// 127.0.0.2 and .3 are sound, .4 drops about a third of its answers, .5 answers searches only.
TEST_F(Fleet, FaultyModulesGiveTheirStepInTheReportAndTheWorstExitCode) {
    // Seed 7 lets the faulty module's search answer through (its first fault decision).
    SimProcess sim({"--modules", "4", "--first-ip", "127.0.0.2", "--faulty", "127.0.0.4", "--drop",
                    "0.3", "--seed", "7", "--silent", "127.0.0.5"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    ASSERT_TRUE(QDir(dir.path()).mkpath("tables"));
    Write("tables/t101.par", TableFile(101));
    Write("plan.csv", "mac,table1,set,reboot\n"
                      "00-00-00-22-36-78,tables/t101.par,edtLocal_Port1=4321,\n"
                      "00-00-00-22-36-79,tables/t101.par,,yes\n"
                      "00-00-00-22-36-7A,tables/t101.par,,\n"
                      "00-00-00-22-36-7B,tables/t101.par,,\n");
    const CliResult r =
        RunCliFromLoopback({"fleet", dir.filePath("plan.csv"), "--fast", "--verify", "--timeout",
                            "1", "--report", dir.filePath("report.csv")});
    EXPECT_EQ(r.code, 3) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("00-00-00-22-36-7B 127.0.0.5 table1")))
        << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("3 个模块完成，1 个失败。"))) << r.out.toStdString();

    // Lines of one module keep their order; modules interleave.
    QStringList lines = ReadReport().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.takeFirst(), QStringLiteral("mac,ip,step,result,message,seconds"));
    QStringList steps;
    for (const QString &line : lines) {
        const QStringList cells = line.split(u',');
        ASSERT_EQ(cells.size(), 6) << line.toStdString();
        steps << cells.mid(0, 4).join(u' ');
    }
    steps.sort();
    EXPECT_EQ(steps,
              (QStringList{
                  "00-00-00-22-36-78 127.0.0.2 table1 ok", "00-00-00-22-36-78 127.0.0.2 verify1 ok",
                  "00-00-00-22-36-78 127.0.0.2 write ok", "00-00-00-22-36-79 127.0.0.3 reboot ok",
                  "00-00-00-22-36-79 127.0.0.3 table1 ok", "00-00-00-22-36-79 127.0.0.3 verify1 ok",
                  "00-00-00-22-36-7A 127.0.0.4 table1 ok", "00-00-00-22-36-7A 127.0.0.4 verify1 ok",
                  "00-00-00-22-36-7B 127.0.0.5 table1 no-answer"}));
    EXPECT_TRUE(sim.waitLog(QStringLiteral("answer dropped")));

    // The write after the upload keeps the table's row count.
    const CliResult shown = RunCliFromLoopback({"show", "127.0.0.2"});
    EXPECT_TRUE(shown.out.contains(QStringLiteral("edtLocal_Port1=4321\n")))
        << shown.out.toStdString();
    EXPECT_TRUE(shown.out.contains(QStringLiteral("edtCmd_Count1=101\n")))
        << shown.out.toStdString();
}

// At the window's pace, modules whose answers carry nothing to match (zero acknowledgements,
// stored order numbers in read replies) go through every step: each step's transfer keeps its
// own time although the steps of one module share their transfer objects.
TEST_F(Fleet, ModulesWithoutEchoOrIndexCompleteEveryStepAtTheWindowsPace) {
    SimProcess sim({"--modules", "2", "--first-ip", "127.0.0.2", "--ack-bytes", "zeros",
                    "--download-order", "stored"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    Write("t.par", TableFile(15)); // a step of about 1.6 s or more, longer than --timeout
    Write("plan.csv", "mac,table1,table2\n00-00-00-22-36-78,t.par,t.par\n"
                      "00-00-00-22-36-79,t.par,t.par\n");
    const CliResult r =
        RunCliFromLoopback({"fleet", dir.filePath("plan.csv"), "--verify", "--timeout", "1",
                            "--report", dir.filePath("report.csv")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const QString report = ReadReport();
    for (const char *mac : {"00-00-00-22-36-78", "00-00-00-22-36-79"})
        for (const char *step : {"table1", "verify1", "table2", "verify2"})
            EXPECT_TRUE(report.contains(QStringLiteral("%1,127.0.0.%2,%3,ok,")
                                            .arg(QLatin1String(mac))
                                            .arg(mac[16] == '8' ? 2 : 3)
                                            .arg(QLatin1String(step))))
                << mac << " " << step << "\n"
                << report.toStdString();
}

// Modules done of all and failures so far, redrawn in place on a terminal only.
TEST_F(Fleet, ProgressLineShowsOnATerminalOnly) {
    SimProcess sim({"--modules", "3", "--first-ip", "127.0.0.2", "--silent", "127.0.0.4"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    Write("t.par", TableFile(5));
    Write("plan.csv", "mac,table1\n00-00-00-22-36-78,t.par\n00-00-00-22-36-79,t.par\n"
                      "00-00-00-22-36-7A,t.par\n");
    const QStringList args{"--from", "127.0.0.1", "fleet", dir.filePath("plan.csv"),
                           "--fast", "--timeout", "0.5",   "--jobs",
                           "1"};
    const auto [code, screen] = testing::RunOnTerminal(args, {});
    EXPECT_EQ(code, 3) << screen.toStdString();
    const QString shown = QString::fromUtf8(screen);
    for (const char *line :
         {"\r模块 1 / 3 完成，失败 0", "\r模块 2 / 3 完成，失败 0", "\r模块 3 / 3 完成，失败 1"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(line))) << line << shown.toStdString();
    const CliResult piped = testing::RunCliProcess(args);
    EXPECT_EQ(piped.code, 3);
    EXPECT_FALSE(piped.err.contains(QStringLiteral("完成，失败"))) << piped.err.toStdString();
}

TEST_F(Fleet, ModulesNotFoundAreNamedByRowAndNothingIsSent) {
    SimProcess sim({"--modules", "2", "--first-ip", "127.0.0.2"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    Write("t.par", TableFile(3));
    Write("plan.csv", "\xEF\xBB\xBFmac,table1\n00-00-00-22-36-78,t.par\n00-00-00-99-99-99,t.par\n");
    const CliResult r = RunCliFromLoopback(
        {"fleet", dir.filePath("plan.csv"), "--report", dir.filePath("report.csv")});
    EXPECT_EQ(r.code, 4) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("第 3 行（00-00-00-99-99-99）")))
        << r.err.toStdString();
    EXPECT_TRUE(ReadReport().contains(QStringLiteral("00-00-00-99-99-99,,search,not-found")));
    EXPECT_FALSE(sim.err().contains(QStringLiteral("table"))) << sim.err().toStdString();
}

TEST_F(Fleet, BadPlanIsRefusedBeforeTheSearchAndDryRunSendsNothing) {
    SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    Write("t.par", TableFile(3));
    Write("bad.csv", "mac,table1,colour\n00-00-00-22-36-78,t.par,red\n");
    CliResult r = RunCliFromLoopback({"fleet", dir.filePath("bad.csv")});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("第 1 行，第 3 列（colour）")))
        << r.err.toStdString();
    EXPECT_FALSE(sim.err().contains(QStringLiteral("search"))) << sim.err().toStdString();

    Write("plan.csv", "mac,table1,set,reboot\n00-00-00-22-36-78,t.par,edtLocal_Port1=4321;edtDesc_"
                      "IP1=300.1.1.1,yes\n");
    r = RunCliFromLoopback({"fleet", dir.filePath("plan.csv"), "--dry-run", "--verify"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(
        r.out.contains(QStringLiteral("第 2 行 00-00-00-22-36-78 127.0.0.2：上传端口1指令表")))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("重启"))) << r.out.toStdString();
    // An address part above 255 is named with what the module will store.
    EXPECT_TRUE(r.err.contains(QStringLiteral("计划第 2 行：edtDesc_IP1 “300.1.1.1”")) &&
                r.err.contains(QStringLiteral("44.1.1.1")))
        << r.err.toStdString();
    const QString log = sim.err();
    for (const char *sent : {"write accepted", "reboot", "table"})
        EXPECT_FALSE(log.contains(QString::fromLatin1(sent))) << sent << log.toStdString();
}

// One parameter file for a whole line, saved from one of its modules: every module gets its
// settings but keeps its own MAC, unless the set column names one.
TEST_F(Fleet, ModulesKeepTheirOwnMacAgainstASharedParameterFile) {
    SimProcess sim({"--modules", "3", "--first-ip", "127.0.0.2"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    ASSERT_EQ(RunCliFromLoopback({"write", "127.0.0.2", "--set", "edtLocal_Port1=4321"}).code, 0);
    ASSERT_EQ(RunCliFromLoopback({"save-params", "127.0.0.2", dir.filePath("line.Par")}).code, 0);
    Write("plan.csv", "mac,params,set\n"
                      "00-00-00-22-36-79,line.Par,edtModule_IP=127.0.0.3\n"
                      "00-00-00-22-36-7A,line.Par,edtModule_IP=127.0.0.4;"
                      "edtModule_MAC=02-00-00-00-00-7A\n");
    CliResult r = RunCliFromLoopback({"fleet", dir.filePath("plan.csv"), "--dry-run"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("edtModule_MAC: 00-00-00-22-36-79")))
        << r.out.toStdString();
    EXPECT_TRUE(
        r.out.contains(QStringLiteral("edtModule_MAC: 00-00-00-22-36-7A → 02-00-00-00-00-7A")))
        << r.out.toStdString();
    r = RunCliFromLoopback({"fleet", dir.filePath("plan.csv")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString three = RunCliFromLoopback({"show", "127.0.0.3"}).out;
    EXPECT_TRUE(three.contains(QStringLiteral("edtModule_MAC=00-00-00-22-36-79\n")) &&
                three.contains(QStringLiteral("edtLocal_Port1=4321\n")))
        << three.toStdString();
    EXPECT_TRUE(RunCliFromLoopback({"show", "127.0.0.4"})
                    .out.contains(QStringLiteral("edtModule_MAC=02-00-00-00-00-7A\n")));
}

} // namespace
} // namespace tolvane
