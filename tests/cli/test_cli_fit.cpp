// Values that do not fit their bytes and MACs that are not a station's, through every command
// that sends them (write, table-upload, fleet), against tolvane-sim on loopback: refused with
// exit 2 and nothing sent, or with --wrap sent as the module holds them, with a warning each.
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/cli_process.h"
#include "support/files.h"
#include "support/sim_process.h"

namespace tolvane {
namespace {

using testing::CliResult;
using testing::RunCliFromLoopback;
using testing::SimProcess;

class Fit : public ::testing::Test {
  protected:
    void SetUp() override {
        sim =
            std::make_unique<SimProcess>(QStringList{"--modules", "1", "--first-ip", "127.0.0.2"});
        ASSERT_FALSE(sim->waitReady().isEmpty());
    }
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    void Write(const char *name, const QByteArray &text) {
        ASSERT_TRUE(testing::WriteFile(path(name), text)) << name;
    }
    // What the simulator logged since `from` characters of its log.
    QString LoggedSince(qsizetype from) const { return sim->err().mid(from); }
    QString Shown() const { return RunCliFromLoopback({"show", "127.0.0.2"}).out; }

    std::unique_ptr<SimProcess> sim;
    QTemporaryDir dir;
};

struct WriteCase {
    const char *label;
    QStringList args;   // after "write 127.0.0.2"; "{dir}" is replaced
    QString refusal;    // a line of the refusal; empty: the value fits and is written as it is
    QString warning;    // the line --wrap prints
    QString shownAfter; // the line `show` prints after the write
};

// Each value at and beyond its limit, by --set and by a parameter file: refused naming the
// field, the value, what it would become and the range, nothing sent; with --wrap written by
// its low bits with one warning; a value at the limit goes without a word.
TEST_F(Fit, WriteRefusesWhatDoesNotFitUnlessWrap) {
    ASSERT_EQ(RunCliFromLoopback({"save-params", "127.0.0.2", path("now.Par")}).code, 0);
    QByteArray file = testing::ReadFile(path("now.Par"));
    const QRegularExpression port1(QStringLiteral("(?i)LocalPort=1002"));
    ASSERT_TRUE(QString::fromUtf8(file).contains(port1)) << file.toStdString();
    Write("port.Par", QString::fromUtf8(file).replace(port1, "LocalPort=70000").toUtf8());

    const std::vector<WriteCase> cases{
        {"Port65535", {"--set", "edtLocal_Port1=65535"}, "", "", "edtLocal_Port1=65535"},
        {"Port70000",
         {"--set", "edtLocal_Port1=70000"},
         "edtLocal_Port1 “70000” 将存为 4464（范围 0–65535）",
         "警告：edtLocal_Port1 “70000” 超出范围 0–65535，模块将存为 4464。",
         "edtLocal_Port1=4464"},
        {"ParameterFile",
         {"--params", "{dir}/port.Par"},
         "edtLocal_Port1 “70000” 将存为 4464（范围 0–65535）",
         "警告：edtLocal_Port1 “70000” 超出范围 0–65535，模块将存为 4464。",
         "edtLocal_Port1=4464"},
        {"Cycle65536",
         {"--set", "edtS7_Interval2=65536"},
         "edtS7_Interval2 “65536” 将存为 0（范围 0–65535）",
         "警告：edtS7_Interval2 “65536” 超出范围 0–65535，模块将存为 0。",
         "edtS7_Interval2=0"},
        {"PortIdMinus1",
         {"--set", "edtUart_UID1=-1"},
         "edtUart_UID1 “-1” 将存为 255（范围 0–255）",
         "警告：edtUart_UID1 “-1” 超出范围 0–255，模块将存为 255。",
         "edtUart_UID1=255"},
        {"PortId256",
         {"--set", "edtUart_UID2=256"},
         "edtUart_UID2 “256” 将存为 0（范围 0–255）",
         "警告：edtUart_UID2 “256” 超出范围 0–255，模块将存为 0。",
         "edtUart_UID2=0"},
        {"AddressPart300",
         {"--set", "edtDesc_IP1=300.1.1.1"},
         "edtDesc_IP1 “300.1.1.1” 将存为 44.1.1.1（范围 每段 0–255）",
         "警告：edtDesc_IP1 “300.1.1.1” 超出范围 每段 0–255，模块将存为 44.1.1.1。",
         "edtDesc_IP1=44.1.1.1"},
    };
    for (const WriteCase &c : cases) {
        SCOPED_TRACE(c.label);
        QStringList args = QStringList{"write", "127.0.0.2"} + c.args;
        args.replaceInStrings("{dir}", dir.path());
        const qsizetype before = sim->err().size();
        const CliResult refused = RunCliFromLoopback(args);
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(refused.code, 0) << refused.err.toStdString();
            EXPECT_FALSE(refused.err.contains(QStringLiteral("警告"))) << refused.err.toStdString();
        } else {
            EXPECT_EQ(refused.code, 2) << refused.err.toStdString();
            EXPECT_TRUE(refused.err.contains(c.refusal)) << refused.err.toStdString();
            EXPECT_TRUE(refused.err.contains(QStringLiteral("没有发送任何数据")));
            EXPECT_TRUE(refused.err.contains(QStringLiteral("--wrap")));
            EXPECT_FALSE(LoggedSince(before).contains(QStringLiteral("write accepted")));
            // The preview is refused the same way.
            EXPECT_EQ(RunCliFromLoopback(args + QStringList{"--dry-run"}).code, 2);

            const CliResult wrapped = RunCliFromLoopback(args + QStringList{"--wrap"});
            EXPECT_EQ(wrapped.code, 0) << wrapped.err.toStdString();
            EXPECT_EQ(wrapped.err, c.warning + '\n');
        }
        const QString shown = Shown();
        EXPECT_TRUE(shown.contains(c.shownAfter + '\n')) << shown.toStdString();
    }
}

// A MAC the write would give the module must be a station's own, whatever --wrap says.
TEST_F(Fit, WriteRefusesAMacThatIsNotAStations) {
    const struct {
        const char *mac;
        QString refusal;
    } refused[] = {
        {"01-00-00-22-36-7B",
         "MAC地址第一个字节必须为偶数：01-00-00-22-36-7B 是组播地址，不能用作模块的地址。"},
        {"00-00-00-00-00-00", "MAC地址 00-00-00-00-00-00 不能使用：全为 0 不是任何模块的地址。"},
        {"FF-FF-FF-FF-FF-FF", "MAC地址 FF-FF-FF-FF-FF-FF 是广播地址，不能用作模块的地址。"},
    };
    for (const auto &row : refused) {
        SCOPED_TRACE(row.mac);
        const CliResult r =
            RunCliFromLoopback({"write", "127.0.0.2", "--set",
                                QStringLiteral("edtModule_MAC=%1").arg(row.mac), "--wrap"});
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, row.refusal + '\n');
    }
    EXPECT_FALSE(sim->err().contains(QStringLiteral("write accepted")));
    const CliResult even =
        RunCliFromLoopback({"write", "127.0.0.2", "--set", "edtModule_MAC=02-00-00-22-36-7B"});
    EXPECT_EQ(even.code, 0) << even.err.toStdString();
    EXPECT_TRUE(Shown().contains(QStringLiteral("edtModule_MAC=02-00-00-22-36-7B\n")));
}

// Rows at and beyond the limits of the row frame: the upload is refused naming each cell,
// and nothing reaches the module's table; with --wrap the module holds the low bits.
TEST_F(Fit, TableUploadRefusesWhatDoesNotFitUnlessWrap) {
    const char *rows[][2] = {{"255", "65535"}, {"256", "0"}, {"-1", "65536"}, {"300", "70000"}};
    QByteArray table;
    for (int i = 0; i < 4; ++i)
        table += QStringLiteral("[%1]\nCmd_Order=%1\nReg_Name=\nSlave_Address=%2\nReg_Address=%3\n"
                                "Reg_Type=只读\n")
                     .arg(i)
                     .arg(QString::fromLatin1(rows[i][0]), QString::fromLatin1(rows[i][1]))
                     .toUtf8();
    Write("t.par", table);
    const CliResult r = RunCliFromLoopback({"table-upload", "127.0.0.2", "1", path("t.par")});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err,
              QStringLiteral("以下数值超出模块能保存的范围，模块只会保存其低位：\n"
                             "  第 1 行（从 0 数起）的从站地址 “256” 将存为 0（范围 0–255）\n"
                             "  第 2 行（从 0 数起）的从站地址 “-1” 将存为 255（范围 0–255）\n"
                             "  第 2 行（从 0 数起）的寄存器地址 “65536” 将存为 0（范围 0–65535）\n"
                             "  第 3 行（从 0 数起）的从站地址 “300” 将存为 44（范围 0–255）\n"
                             "  第 3 行（从 0 数起）的寄存器地址 “70000” 将存为 4464（范围 "
                             "0–65535）\n"
                             "没有发送任何数据。确实要按低位写入请加 --wrap。\n"));
    EXPECT_FALSE(sim->err().contains(QStringLiteral("table row")));

    const CliResult wrapped =
        RunCliFromLoopback({"table-upload", "127.0.0.2", "1", path("t.par"), "--wrap", "--fast"});
    ASSERT_EQ(wrapped.code, 0) << wrapped.err.toStdString();
    EXPECT_EQ(wrapped.err.count(QStringLiteral("警告：")), 5) << wrapped.err.toStdString();
    EXPECT_TRUE(wrapped.err.contains(QStringLiteral(
        "警告：第 3 行（从 0 数起）的寄存器地址 “70000” 超出范围 0–65535，模块将存为 4464。\n")));
    const CliResult down =
        RunCliFromLoopback({"table-download", "127.0.0.2", "1", path("back.par"), "--fast"});
    ASSERT_EQ(down.code, 0) << down.err.toStdString();
    const QString back = QString::fromUtf8(testing::ReadFile(path("back.par")));
    const char *held[][2] = {{"255", "65535"}, {"0", "0"}, {"255", "0"}, {"44", "4464"}};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(back.contains(
            QStringLiteral("[%1]\nCmd_Order=%1\nReg_Name=\nSlave_Address=%2\n"
                           "Reg_Address=%3\n")
                .arg(i)
                .arg(QString::fromLatin1(held[i][0]), QString::fromLatin1(held[i][1]))))
            << i << back.toStdString();
}

// A plan's set column and its tables follow the same rule, checked before anything is sent;
// a MAC that finds a module is not one that is written.
TEST_F(Fit, FleetRefusesWhatDoesNotFitUnlessWrap) {
    Write("t.par",
          "[0]\nCmd_Order=0\nReg_Name=\nSlave_Address=300\nReg_Address=1\nReg_Type=只读\n");
    Write("set.csv", "mac,set\n00-00-00-22-36-78,edtLocal_Port1=70000\n");
    Write("table.csv", "mac,table1\n00-00-00-22-36-78,t.par\n");
    Write("mac.csv", "mac,set\n00-00-00-22-36-78,edtModule_MAC=01-00-00-22-36-78\n");

    CliResult r = RunCliFromLoopback({"fleet", path("set.csv")});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(
        QStringLiteral("  计划第 2 行：edtLocal_Port1 “70000” 将存为 4464（范围 0–65535）\n")))
        << r.err.toStdString();
    r = RunCliFromLoopback({"fleet", path("table.csv")});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral(
        "计划第 2 行，列 table1：以下数值超出模块能保存的范围，模块只会保存其低位：\n"
        "  第 0 行（从 0 数起）的从站地址 “300” 将存为 44（范围 0–255）\n")))
        << r.err.toStdString();
    r = RunCliFromLoopback({"fleet", path("mac.csv"), "--wrap"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("MAC地址第一个字节必须为偶数")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("计划第 2 行"))) << r.err.toStdString();
    for (const char *request : {"write accepted", "table row"})
        EXPECT_FALSE(sim->err().contains(QString::fromLatin1(request))) << request;

    r = RunCliFromLoopback({"fleet", path("set.csv"), "--wrap"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral(
        "警告：计划第 2 行：edtLocal_Port1 “70000” 超出范围 0–65535，模块将存为 4464。\n")))
        << r.err.toStdString();
    EXPECT_TRUE(Shown().contains(QStringLiteral("edtLocal_Port1=4464\n")));
    r = RunCliFromLoopback({"fleet", path("table.csv"), "--wrap", "--fast"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral(
        "警告：计划第 2 行：table1 第 0 行（从 0 数起）的从站地址 “300” 超出范围 0–255，模块将存为 "
        "44。\n")))
        << r.err.toStdString();
}

// A module whose own MAC is a group address is still found by it and written to: its MAC goes
// back as it is.
TEST(FitOfAModule, ItsOwnGroupMacDoesNotStopAWrite) {
    SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2", "--mac", "01-00-00-00-00-0A"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(testing::WriteFile(dir.filePath("plan.csv"),
                                   "mac,set\n01-00-00-00-00-0A,edtLocal_Port1=4321\n"));
    const CliResult r = RunCliFromLoopback({"fleet", dir.filePath("plan.csv")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(sim.waitLog(QStringLiteral("write accepted")));
}

} // namespace
} // namespace tolvane
