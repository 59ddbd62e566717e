// tolvane-cli fleet against one tolvane-sim of several modules, some of them faulty, in the
// test's own network namespace.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/capture_reader.h"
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

// What the tool sent to one module in a trace, by kind; the length tells the kind.
struct Sent {
    int writes = 0;   // 210 bytes: a settings block
    int frames = 0;   // 13 bytes: a table row or a table's end
    int reads = 0;    // 6 bytes: a request for one table row
    int restarts = 0; // 14 bytes: a reboot request
    int others = 0;
};

Sent SentTo(const QString &trace, const QString &module) {
    Sent sent;
    for (const testing::CapturedPacket &p : testing::ReadCapture(trace)) {
        if (p.to != module)
            continue;
        switch (p.payload.size()) {
        case 210:
            ++sent.writes;
            break;
        case 13:
            ++sent.frames;
            break;
        case 6:
            ++sent.reads;
            break;
        case 14:
            ++sent.restarts;
            break;
        default:
            ++sent.others;
        }
    }
    return sent;
}

class Fleet : public ::testing::Test {
  protected:
    void Write(const QString &name, const QByteArray &text) {
        ASSERT_TRUE(testing::WriteFile(dir.filePath(name), text)) << name.toStdString();
    }
    QString ReadReport() {
        return QString::fromUtf8(testing::ReadFile(dir.filePath("report.csv")));
    }
    // The report's lines of one module as "step result", in order.
    QStringList ReportSteps(const QString &mac) {
        QStringList steps;
        for (const QString &line : ReadReport().split(QStringLiteral("\r\n")))
            if (line.startsWith(mac + u',')) {
                const QStringList cells = line.split(u',');
                steps << cells[2] + u' ' + cells[3];
            }
        return steps;
    }
    // fleet PLAN ARGS... with its datagrams traced to TRACE (a name in the test's folder).
    CliResult RunFleet(const QString &plan, const QString &trace, const QStringList &args) {
        return RunCliFromLoopback(
            QStringList{"--trace", dir.filePath(trace), "fleet", dir.filePath(plan)} + args);
    }
    Sent SentTo(const QString &trace, const QString &module) {
        return tolvane::SentTo(dir.filePath(trace), module);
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
    EXPECT_EQ(r.code, 2) << r.err.toStdString();
    r = RunCliFromLoopback({"fleet", dir.filePath("plan.csv"), "--dry-run", "--verify", "--wrap"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(
        r.out.contains(QStringLiteral("第 2 行 00-00-00-22-36-78 127.0.0.2：上传端口1指令表")))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("重启"))) << r.out.toStdString();
    // An address part above 255 goes only with --wrap, named with what the module will store.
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

// A plan applied twice: the second run reads each table to compare (its row count is the
// module's), finds the settings and tables already there, and sends nothing that changes a
// module, the reboot included; --always-write sends everything again, without reading.
TEST_F(Fleet, SecondRunSendsNothingTheModulesHoldAndAlwaysWriteSendsAgain) {
    SimProcess sim({"--modules", "2", "--first-ip", "127.0.0.2"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    Write("t5.par", TableFile(5));
    Write("plan.csv", "mac,set,table1,reboot\n"
                      "00-00-00-22-36-78,edtLocal_Port1=4321,t5.par,yes\n"
                      "00-00-00-22-36-79,edtDesc_Port1=503,t5.par,yes\n");
    CliResult r = RunFleet("plan.csv", "first.pcap", {"--fast"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(
        r.out.contains(QStringLiteral("2 个模块完成，0 个失败。完成的模块中 0 个没有改变。")))
        << r.out.toStdString();
    for (const char *ip : {"127.0.0.2", "127.0.0.3"}) {
        const Sent first = SentTo("first.pcap", QString::fromLatin1(ip));
        EXPECT_EQ(first.writes, 1) << ip;
        EXPECT_GE(first.frames, 6) << ip; // five rows and the end
        EXPECT_EQ(first.reads, 0) << ip;  // the module had no rows: nothing to compare
        EXPECT_EQ(first.restarts, 1) << ip;
    }

    r = RunFleet("plan.csv", "second.pcap",
                 {"--fast", "--verify", "--report", dir.filePath("report.csv")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    for (const char *ip : {"127.0.0.2", "127.0.0.3"}) {
        const Sent second = SentTo("second.pcap", QString::fromLatin1(ip));
        EXPECT_EQ(second.writes + second.frames + second.restarts + second.others, 0) << ip;
        EXPECT_GE(second.reads, 5) << ip;
    }
    EXPECT_TRUE(
        r.out.contains(QStringLiteral("00-00-00-22-36-78 127.0.0.2：没有改变。\n")) &&
        r.out.contains(QStringLiteral("00-00-00-22-36-79 127.0.0.3：没有改变。\n")) &&
        r.out.contains(QStringLiteral("2 个模块完成，0 个失败。完成的模块中 2 个没有改变。")))
        << r.out.toStdString();
    // The read that found the table is the check --verify asks for.
    EXPECT_EQ(ReportSteps("00-00-00-22-36-78"),
              (QStringList{"download1 ok", "table1 unchanged", "verify1 ok", "write unchanged",
                           "reboot unchanged"}));

    r = RunFleet("plan.csv", "again.pcap", {"--fast", "--always-write"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    for (const char *ip : {"127.0.0.2", "127.0.0.3"}) {
        const Sent again = SentTo("again.pcap", QString::fromLatin1(ip));
        EXPECT_EQ(again.writes, 1) << ip;
        EXPECT_GE(again.frames, 6) << ip;
        EXPECT_EQ(again.reads, 0) << ip;
        EXPECT_EQ(again.restarts, 1) << ip;
    }
}

// One module's table differs in one row, the other's settings in one field: each gets only
// what differs, --dry-run says so beforehand, and afterwards both hold the plan.
TEST_F(Fleet, OnlyTheTableOrTheSettingsThatDifferAreSent) {
    SimProcess sim({"--modules", "2", "--first-ip", "127.0.0.2"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    Write("t5.par", TableFile(5));
    QByteArray changed = TableFile(5);
    changed.replace("Reg_Address=4021", "Reg_Address=5000"); // row 3
    Write("t5b.par", changed);
    Write("setup.csv", "mac,set,table1\n"
                       "00-00-00-22-36-78,edtLocal_Port1=4321,t5.par\n"
                       "00-00-00-22-36-79,edtLocal_Port1=4321,t5.par\n");
    ASSERT_EQ(RunFleet("setup.csv", "setup.pcap", {"--fast"}).code, 0);
    Write("plan.csv", "mac,set,table1\n"
                      "00-00-00-22-36-78,edtLocal_Port1=4321,t5b.par\n"
                      "00-00-00-22-36-79,edtLocal_Port1=4400,t5.par\n");

    CliResult r = RunFleet("plan.csv", "preview.pcap", {"--dry-run"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(
        r.out.toStdString(),
        QStringLiteral("第 2 行 00-00-00-22-36-78 127.0.0.2：上传端口1指令表 “%1”（5 行）\n"
                       "  端口1指令表: 第 3 行: 3//1/4021/读写 → 3//1/5000/读写\n"
                       "第 3 行 00-00-00-22-36-79 127.0.0.3：写入参数（edtLocal_Port1=“4400”）\n"
                       "  edtLocal_Port1: 4321 → 4400\n"
                       "共 2 个模块；--dry-run：只读取了 2 个指令表以比较，没有写入任何数据。\n")
            .arg(dir.filePath("t5b.par"))
            .toStdString());
    for (const char *ip : {"127.0.0.2", "127.0.0.3"}) {
        const Sent preview = SentTo("preview.pcap", QString::fromLatin1(ip));
        EXPECT_EQ(preview.writes + preview.frames + preview.restarts + preview.others, 0) << ip;
    }

    r = RunFleet("plan.csv", "apply.pcap", {"--report", dir.filePath("report.csv")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const Sent table = SentTo("apply.pcap", "127.0.0.2");
    EXPECT_EQ(table.writes, 0);
    EXPECT_GE(table.frames, 6);
    const Sent settings = SentTo("apply.pcap", "127.0.0.3");
    EXPECT_EQ(settings.writes, 1);
    EXPECT_EQ(settings.frames, 0);
    EXPECT_EQ(ReportSteps("00-00-00-22-36-78"),
              (QStringList{"download1 ok", "table1 ok", "write unchanged"}));
    EXPECT_EQ(ReportSteps("00-00-00-22-36-79"),
              (QStringList{"download1 ok", "table1 unchanged", "write ok"}));
    EXPECT_TRUE(
        r.out.contains(QStringLiteral("2 个模块完成，0 个失败。完成的模块中 0 个没有改变。")))
        << r.out.toStdString();

    r = RunFleet("plan.csv", "after.pcap", {"--dry-run"});
    EXPECT_EQ(
        r.out.toStdString(),
        "第 2 行 00-00-00-22-36-78 127.0.0.2：没有改变。\n"
        "第 3 行 00-00-00-22-36-79 127.0.0.3：没有改变。\n"
        "共 2 个模块，2 个没有改变；--dry-run：只读取了 2 个指令表以比较，没有写入任何数据。\n");
}

// A table that cannot be read cannot be compared: that module fails, is not called unchanged,
// and gets nothing written; the module whose read succeeded is unchanged.
TEST_F(Fleet, ModuleWhoseTableCannotBeReadFailsAndIsNotUnchanged) {
    Write("t5.par", TableFile(5));
    SimProcess sim({"--modules", "2", "--first-ip", "127.0.0.2", "--table",
                    "1=" + dir.filePath("t5.par"), "--silent", "127.0.0.3"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    Write("plan.csv", "mac,table1,reboot\n"
                      "00-00-00-22-36-78,t5.par,yes\n"
                      "00-00-00-22-36-79,t5.par,yes\n");
    const CliResult r =
        RunFleet("plan.csv", "read.pcap",
                 {"--fast", "--timeout", "1", "--report", dir.filePath("report.csv")});
    EXPECT_EQ(r.code, 3) << r.err.toStdString();
    EXPECT_EQ(ReportSteps("00-00-00-22-36-78"),
              (QStringList{"download1 ok", "table1 unchanged", "reboot unchanged"}));
    EXPECT_EQ(ReportSteps("00-00-00-22-36-79"), QStringList{"download1 no-answer"});
    EXPECT_TRUE(
        r.out.contains(QStringLiteral("00-00-00-22-36-78 127.0.0.2：没有改变。\n")) &&
        !r.out.contains(QStringLiteral("127.0.0.3：没有改变")) &&
        r.out.contains(QStringLiteral("1 个模块完成，1 个失败。完成的模块中 1 个没有改变。")))
        << r.out.toStdString();
    for (const char *ip : {"127.0.0.2", "127.0.0.3"}) {
        const Sent sent = SentTo("read.pcap", QString::fromLatin1(ip));
        EXPECT_EQ(sent.writes + sent.frames + sent.restarts, 0) << ip;
    }
}

// A spare replaces a failed module: --only with --map sends its row to the spare and not one
// datagram to the plan's other modules. An --only naming no row is refused before the search.
TEST_F(Fleet, OnlyWithMapReachesTheSpareAlone) {
    SimProcess sim({"--modules", "3", "--first-ip", "127.0.0.2"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    Write("t5.par", TableFile(5));
    // As a backup of the plant left it: the failed module 00-00-00-22-36-99 is gone, the spare
    // 00-00-00-22-36-7A is new.
    Write("plan.csv", "mac,set,table1\n"
                      "00-00-00-22-36-78,edtLocal_Port1=4321,t5.par\n"
                      "00-00-00-22-36-79,edtLocal_Port1=4322,t5.par\n"
                      "00-00-00-22-36-99,edtLocal_Port1=4399,t5.par\n");
    CliResult r = RunFleet(
        "plan.csv", "spare.pcap",
        {"--only", "00-00-00-22-36-7A", "--map", "00-00-00-22-36-99=00-00-00-22-36-7A", "--fast"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("1 个模块完成，0 个失败。"))) << r.out.toStdString();
    for (const char *ip : {"127.0.0.2", "127.0.0.3"}) {
        const Sent other = SentTo("spare.pcap", QString::fromLatin1(ip));
        EXPECT_EQ(other.writes + other.frames + other.reads + other.restarts + other.others, 0)
            << ip;
    }
    const Sent spare = SentTo("spare.pcap", "127.0.0.4");
    EXPECT_EQ(spare.writes, 1);
    EXPECT_GE(spare.frames, 6);
    EXPECT_TRUE(RunCliFromLoopback({"show", "127.0.0.4"})
                    .out.contains(QStringLiteral("edtLocal_Port1=4399\n")));

    const struct {
        const char *label;
        QStringList args;
        const char *mentions;
    } refused[] = {
        {"the old MAC after the map",
         {"--only", "00-00-00-22-36-99", "--map", "00-00-00-22-36-99=00-00-00-22-36-7A"},
         "--only “00-00-00-22-36-99”：计划中（--map 之后）没有这个模块的行"},
        {"a module the plan lacks", {"--only", "00-00-00-22-36-7A"}, "“00-00-00-22-36-7A”"},
    };
    for (const auto &c : refused) {
        r = RunFleet("plan.csv", "refused.pcap", c.args);
        EXPECT_EQ(r.code, 2) << c.label;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.mentions)))
            << c.label << r.err.toStdString();
        EXPECT_TRUE(testing::ReadCapture(dir.filePath("refused.pcap")).empty()) << c.label;
    }
}

// --skip-missing applies the rows whose modules answered, names the others and still ends
// with exit 4; without it nothing is sent.
TEST_F(Fleet, SkipMissingAppliesTheRowsFoundAndNamesTheMissing) {
    SimProcess sim({"--modules", "2", "--first-ip", "127.0.0.2"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    Write("plan.csv", "mac,set\n"
                      "00-00-00-22-36-78,edtLocal_Port1=4321\n"
                      "00-00-00-99-99-99,edtLocal_Port1=4399\n"
                      "00-00-00-22-36-79,edtLocal_Port1=4322\n");
    CliResult r = RunFleet("plan.csv", "strict.pcap", {});
    EXPECT_EQ(r.code, 4) << r.err.toStdString();
    EXPECT_EQ(SentTo("strict.pcap", "127.0.0.2").writes + SentTo("strict.pcap", "127.0.0.3").writes,
              0);

    r = RunFleet("plan.csv", "skip.pcap",
                 {"--skip-missing", "--report", dir.filePath("report.csv")});
    EXPECT_EQ(r.code, 4) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("第 3 行（00-00-00-99-99-99）")))
        << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("2 个模块完成，1 个失败。"))) << r.out.toStdString();
    EXPECT_EQ(ReportSteps("00-00-00-99-99-99"), QStringList{"search not-found"});
    EXPECT_EQ(ReportSteps("00-00-00-22-36-78"), QStringList{"write ok"});
    EXPECT_EQ(ReportSteps("00-00-00-22-36-79"), QStringList{"write ok"});
    EXPECT_TRUE(RunCliFromLoopback({"show", "127.0.0.3"})
                    .out.contains(QStringLiteral("edtLocal_Port1=4322\n")));
}

} // namespace
} // namespace tolvane
