// Files tolvane-cli writes and reads, against tolvane-sim on loopback: a parameter file is
// replaced whole or not at all, trace files are checked as every output is, diff compares all a
// file holds, a UTF-8 byte-order mark reads as no mark, and a downloaded row is saved as the
// module sent it or not at all.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "support/built_file.h"
#include "support/cli_process.h"
#include "support/files.h"
#include "support/sim_process.h"

namespace tolvane {
namespace {

using testing::CliResult;
using testing::ReadFile;
using testing::RunCliFromLoopback;
using testing::SimProcess;
using testing::WriteFile;

constexpr int kLimitMs = 60000;

class CliFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        sim =
            std::make_unique<SimProcess>(QStringList{"--modules", "1", "--first-ip", "127.0.0.2"});
        ASSERT_FALSE(sim->waitReady().isEmpty());
    }
    QString path(const QString &name) const { return dir.filePath(name); }

    std::unique_ptr<SimProcess> sim;
    QTemporaryDir dir;
};

// How the operating system stops a write that would make a file larger than the limit: it
// kills the process (SIGXFSZ), or, with the signal ignored, the write fails (EFBIG).
enum class AtTheLimit { Killed, WriteFails };

struct LimitedRun {
    bool exited = false; // false: killed by a signal, or still running at the time limit
    int code = -1;
    QString err;
};

// tolvane-cli with every regular file it writes limited to `bytes`.
LimitedRun RunCliWithFileSizeLimit(const QStringList &args, rlim_t bytes, AtTheLimit atLimit) {
    QProcess cli;
    cli.setProgram(testing::BuiltFile(TOLVANE_CLI_PATH));
    cli.setArguments(QStringList{"--from", "127.0.0.1"} + args);
    cli.setChildProcessModifier([bytes, atLimit] {
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, atLimit == AtTheLimit::Killed ? SIG_DFL : SIG_IGN);
    });
    cli.start();
    const QDeadlineTimer deadline(kLimitMs);
    while (cli.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        if (cli.waitForFinished(10))
            break;
        QCoreApplication::processEvents();
    }
    LimitedRun r;
    if (cli.state() != QProcess::NotRunning) {
        cli.kill();
        cli.waitForFinished();
        return r;
    }
    r.exited = cli.exitStatus() == QProcess::NormalExit;
    r.code = r.exited ? cli.exitCode() : -1;
    r.err = QString::fromUtf8(cli.readAllStandardError());
    return r;
}

// A save over an older file that is killed, or whose write fails, once the file would pass
// 400 bytes: the whole new file is about 600, so the save stops part-way. The older file must
// be there byte for byte, never its first keys replaced and the rest still old.
TEST_F(CliFiles, SaveParamsStoppedPartWayLeavesTheOlderFileWhole) {
    const QByteArray older =
        "\xEF\xBB\xBF[Net]\r\nuIP=10.0.0.9\r\n; notes\r\n[Extra]\r\nNote=保留\r\n";
    ASSERT_LT(older.size(), 400);
    const struct {
        const char *label;
        AtTheLimit atLimit;
    } cases[] = {{"Interrupted", AtTheLimit::Killed}, {"WriteFails", AtTheLimit::WriteFails}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = path(QStringLiteral("%1.Par").arg(c.label));
        ASSERT_TRUE(WriteFile(file, older));
        const LimitedRun r =
            RunCliWithFileSizeLimit({"save-params", "127.0.0.2", file}, 400, c.atLimit);
        if (c.atLimit == AtTheLimit::Killed) {
            EXPECT_FALSE(r.exited) << r.code << r.err.toStdString();
        } else {
            EXPECT_EQ(r.code, 1) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(file)) << r.err.toStdString();
            EXPECT_FALSE(r.err.contains(QStringLiteral("保存成功"))) << r.err.toStdString();
        }
        EXPECT_EQ(ReadFile(file).toHex(' ').toStdString(), older.toHex(' ').toStdString());
    }
    // The same save without a limit: every key in, everything else the file held kept.
    const QString file = path("Unlimited.Par");
    ASSERT_TRUE(WriteFile(file, older));
    const CliResult r = RunCliFromLoopback({"save-params", "127.0.0.2", file});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray saved = ReadFile(file);
    EXPECT_GT(saved.size(), 400);
    for (const char *part :
         {"\xEF\xBB\xBF[Net]\r\nUIP=127.0.0.2\r\n", "; notes\r\n[Extra]\r\nNote=保留\r\n",
          "[PORT1]\r\nID=", "[PORT2]\r\nID=", "S7INTERVAL=100\r\n"})
        EXPECT_TRUE(saved.contains(part)) << part << "\n" << saved.toStdString();
}

// --trace FILE writes FILE and FILE.serial.txt: each of them must pass the checks of every
// output before either is created or emptied. A FIFO must never block the program (the run is
// bounded, so a hang fails the test), and a read-only file is refused even for root.
TEST_F(CliFiles, TraceFilesAreCheckedBeforeEitherIsTouched) {
    const QByteArray kept = "older trace, to be kept\n";
    enum class Make { Fifo, ReadOnly, Folder };
    const struct {
        const char *label;
        bool sibling; // the serial text rather than the capture
        Make make;
        const char *mentions;
    } cases[] = {
        {"FifoSibling", true, Make::Fifo, "命名管道（FIFO）"},
        {"ReadOnlySibling", true, Make::ReadOnly, "只读"},
        {"FolderSibling", true, Make::Folder, "是文件夹"},
        {"FifoCapture", false, Make::Fifo, "命名管道（FIFO）"},
        {"ReadOnlyCapture", false, Make::ReadOnly, "只读"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const QString capture = path(QStringLiteral("%1.pcap").arg(c.label));
        const QString serial = capture + ".serial.txt";
        const QString bad = c.sibling ? serial : capture;
        const QString other = c.sibling ? capture : serial;
        ASSERT_TRUE(WriteFile(other, kept));
        switch (c.make) {
        case Make::Fifo:
            ASSERT_EQ(::mkfifo(QFile::encodeName(bad).constData(), 0600), 0);
            break;
        case Make::ReadOnly:
            ASSERT_TRUE(WriteFile(bad, kept));
            ASSERT_EQ(::chmod(QFile::encodeName(bad).constData(), 0444), 0);
            break;
        case Make::Folder:
            ASSERT_TRUE(QDir().mkdir(bad));
            break;
        }
        const CliResult r =
            testing::RunCliProcess({"--from", "127.0.0.1", "--trace", capture, "show", "127.0.0.2"},
                                   {}, QProcessEnvironment::systemEnvironment(), kLimitMs);
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("无法写入跟踪文件"))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(bad)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.mentions))) << r.err.toStdString();
        EXPECT_EQ(ReadFile(other), kept);
        if (c.make == Make::ReadOnly) {
            EXPECT_EQ(ReadFile(bad), kept);
        }
    }
    EXPECT_FALSE(sim->err().contains(QStringLiteral("search"))) << sim->err().toStdString();
}

QByteArray Settings(const char *ip, int localPort) {
    return QStringLiteral("[Net]\nuIP=%1\n[PORT1]\nLocalPort=%2\n[PORT2]\nWK=2\n")
        .arg(QLatin1String(ip))
        .arg(localPort)
        .toUtf8();
}

QByteArray Row(int i, const char *name, int reg, const char *type) {
    return QStringLiteral("[%1]\nCmd_Order=%1\nReg_Name=%2\nSlave_Address=1\nReg_Address=%3\n"
                          "Reg_Type=%4\n")
        .arg(i)
        .arg(QString::fromUtf8(name))
        .arg(reg)
        .arg(QString::fromUtf8(type))
        .toUtf8();
}

// A file may hold settings and a command table together; diff compares both and names each
// difference, a table's lines as the table's.
TEST_F(CliFiles, DiffComparesSettingsAndTableOfOneFile) {
    const QByteArray table = Row(0, "a", 100, "只读") + Row(1, "b", 101, "读写");
    const QByteArray otherTable = Row(0, "a", 100, "只读") + Row(1, "b", 102, "读写");
    ASSERT_TRUE(WriteFile(path("both.par"), Settings("192.168.0.3", 1002) + table));
    ASSERT_TRUE(WriteFile(path("registerDiffers.par"), Settings("192.168.0.3", 1002) + otherTable));
    ASSERT_TRUE(WriteFile(path("bothDiffer.par"), Settings("192.168.0.4", 1002) + otherTable));
    // The table first, then the settings: the order in the file does not matter.
    ASSERT_TRUE(WriteFile(path("tableFirst.par"), otherTable + Settings("192.168.0.3", 1500)));
    ASSERT_TRUE(WriteFile(path("settingsOnly.par"), Settings("192.168.0.3", 1002)));
    ASSERT_TRUE(WriteFile(path("tableOnly.par"), table));
    const QString both = path("both.par");
    const struct {
        const char *label;
        const char *other;
        const char *out;
    } cases[] = {
        {"Same", "both.par", "没有不同。\n"},
        {"OnlyTheTableDiffers", "registerDiffers.par",
         "指令表 第 1 行: 1/b/1/101/读写 → 1/b/1/102/读写\n"},
        {"SettingAndTableDiffer", "bothDiffer.par",
         "edtModule_IP: 192.168.0.3 → 192.168.0.4\n"
         "指令表 第 1 行: 1/b/1/101/读写 → 1/b/1/102/读写\n"},
        {"TableBeforeSettings", "tableFirst.par",
         "edtLocal_Port1: 1002 → 1500\n"
         "指令表 第 1 行: 1/b/1/101/读写 → 1/b/1/102/读写\n"},
        {"TableMissingOnOneSide", "settingsOnly.par",
         "指令表 行数: 2 → 0\n"
         "指令表 第 0 行: 0/a/1/100/只读 → （无）\n"
         "指令表 第 1 行: 1/b/1/101/读写 → （无）\n"},
        {"SettingsMissingOnOneSide", "tableOnly.par", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const QString other = path(QString::fromLatin1(c.other));
        const CliResult r = RunCliFromLoopback({"diff", both, other});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        const std::string expected = c.out ? c.out
                                           : "参数: “" + both.toStdString() +
                                                 "” 有参数节（[Net]、[PORT1]、[PORT2]），“" +
                                                 other.toStdString() + "” 没有\n";
        EXPECT_EQ(r.out.toStdString(), expected);
    }
}

// A UTF-8 file that starts with a byte-order mark (and has CRLF lines, as Windows editors save
// it) reads as the same file without them, on every way a file comes in.
TEST_F(CliFiles, ByteOrderMarkAndCrlfReadAsWithoutThem) {
    ASSERT_EQ(RunCliFromLoopback({"save-params", "127.0.0.2", path("now.Par")}).code, 0);
    QByteArray params = ReadFile(path("now.Par"));
    ASSERT_TRUE(params.startsWith("[Net]\n")) << params.toStdString();
    params.replace("LOCALPORT=1002", "LOCALPORT=1500");
    ASSERT_TRUE(WriteFile(path("plain.Par"), params));
    params.replace("\n", "\r\n");
    ASSERT_TRUE(WriteFile(path("bom.Par"), "\xEF\xBB\xBF" + params));
    ASSERT_TRUE(WriteFile(path("plan.csv"), "\xEF\xBB\xBFmac,params\r\n00-00-00-22-36-78," +
                                                path("bom.Par").toUtf8() + "\r\n"));
    QByteArray table = Row(0, "温度", 100, "只读") + Row(1, "压力", 101, "读写");
    table.replace("\n", "\r\n");
    ASSERT_TRUE(WriteFile(path("bom.par"), "\xEF\xBB\xBF" + table));
    ASSERT_TRUE(WriteFile(path("bom.csv"), "\xEF\xBB\xBForder,name,slave,register,type\r\n"
                                           "0,温度,1,100,只读\r\n1,压力,1,101,读写\r\n"));

    const QString change = QStringLiteral("edtLocal_Port1: 1002 → 1500");
    const struct {
        const char *label;
        QStringList args;
        QString out; // a part of stdout
    } cases[] = {
        {"Write",
         {"write", "127.0.0.2", "--params", path("bom.Par"), "--dry-run"},
         "127.0.0.2：\n  " + change + "\n没有发送任何数据。\n"},
        {"Fleet", {"fleet", path("plan.csv"), "--dry-run"}, "  " + change + "\n"},
        {"DiffSettings", {"diff", path("now.Par"), path("bom.Par")}, change + "\n"},
        {"DiffSameSettings", {"diff", path("plain.Par"), path("bom.Par")}, "没有不同。\n"},
        {"TableUpload", {"table-upload", "127.0.0.2", "1", path("bom.par")}, "数据上传成功。\n"},
        {"CsvImport", {"table-import", path("bom.csv"), path("imported.par")}, "已写入 2 行"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const CliResult r = RunCliFromLoopback(c.args);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(c.out)) << r.out.toStdString() << r.err.toStdString();
    }
    // What was uploaded and imported is the table of the file, names included.
    ASSERT_EQ(RunCliFromLoopback({"table-download", "127.0.0.2", "1", path("down.par")}).code, 0);
    const CliResult same = RunCliFromLoopback({"diff", path("imported.par"), path("bom.par")});
    EXPECT_EQ(same.out, QStringLiteral("没有不同。\n")) << same.err.toStdString();
    const CliResult down = RunCliFromLoopback({"diff", path("down.par"), path("bom.par")});
    EXPECT_EQ(down.out.toStdString(), std::string("第 0 行: 0//1/100/只读 → 0/温度/1/100/只读\n"
                                                  "第 1 行: 1//1/101/读写 → 1/压力/1/101/读写\n"));
}

// A row whose type byte is neither 00 nor 01 has no type in the table: the download stops at
// it, naming the row and the byte, and the file keeps what it held.
TEST(CliDownloadedRows, TypeByteOtherThanReadOnlyOrReadWriteIsRefused) {
    QTemporaryDir dir;
    const QString table = dir.filePath("preload.par");
    ASSERT_TRUE(WriteFile(table, Row(0, "a", 100, "只读") + Row(1, "b", 4660, "2") +
                                     Row(2, "c", 102, "读写")));
    SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2", "--table", "1=" + table});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    const QString out = dir.filePath("down.par");
    const QByteArray kept = "[0]\nCmd_Order=0\nReg_Name=kept\n";
    ASSERT_TRUE(WriteFile(out, kept));
    for (const char *pace : {"--fast", "--timeout"}) {
        SCOPED_TRACE(pace);
        QStringList args{"table-download", "127.0.0.2", "1", out};
        args << pace;
        if (QLatin1String(pace) == QLatin1String("--timeout"))
            args << "30";
        const CliResult r = RunCliFromLoopback(args);
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("第 1 行"))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("寄存器类型字节是 02"))) << r.err.toStdString();
        EXPECT_FALSE(r.out.contains(QStringLiteral("数据下载成功"))) << r.out.toStdString();
        EXPECT_EQ(ReadFile(out), kept);
    }
}

} // namespace
} // namespace tolvane
