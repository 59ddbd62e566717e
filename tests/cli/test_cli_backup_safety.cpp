// What a backup replaces and what it leaves when it cannot finish: entries at DIR/<MAC> that are
// not its folders, a run stopped with Ctrl-C, a disk that fills up, and --report naming a file the
// command uses. Against tolvane-sim in the test's own network namespace.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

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

// Every entry under `root` (hidden ones too, links not followed) by its relative path, with its
// bytes; folders end in "/", links are "-> target".
std::map<QString, QByteArray> Tree(const QString &root) {
    std::map<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(root).relativeFilePath(path);
        if (it.fileInfo().isSymLink())
            tree[name] = "-> " + it.fileInfo().symLinkTarget().toUtf8();
        else if (it.fileInfo().isDir())
            tree[name + "/"] = {};
        else
            tree[name] = testing::ReadFile(path);
    }
    return tree;
}

// The names in DIR that start with a dot: what a backup must never leave behind.
QStringList Hidden(const QString &dir) {
    return QDir(dir)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .filter(QRegularExpression("^\\."));
}

class BackupSafety : public ::testing::Test {
  protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    void Write(const QString &name, const QByteArray &text) {
        ASSERT_TRUE(testing::WriteFile(path(name), text)) << name.toStdString();
    }
    QByteArray Read(const QString &name) { return testing::ReadFile(path(name)); }
    QTemporaryDir dir;
};

struct EntryCase {
    const char *label;
    // Lays out what is at b/00-00-00-22-36-78 (the other names are in the test's folder).
    std::function<bool(const QString &entry, const QString &outside)> make;
    QString reason;
};

// Only a folder of backup files is replaced: a link (to a folder or to nothing), a file, or a
// folder holding anything else is refused before a module is read, whatever it links to is left
// as it was, and nothing temporary is left in DIR.
TEST_F(BackupSafety, EntryThatIsNotABackupFolderIsNeverReplaced) {
    SimProcess sim({"--modules", "2", "--first-ip", "127.0.0.2"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    const std::vector<EntryCase> cases{
        {"LinkToAFolder",
         [](const QString &entry, const QString &outside) {
             return QDir().mkpath(outside) &&
                    testing::WriteFile(outside + "/settings.Par", "[Net]\nkeep=1\n") &&
                    testing::WriteFile(outside + "/notes.txt", "precious") &&
                    QFile::link(outside, entry);
         },
         QStringLiteral("是一个符号链接")},
        {"DanglingLink",
         [](const QString &entry, const QString &outside) {
             return QFile::link(outside + "/gone", entry);
         },
         QStringLiteral("是一个符号链接")},
        {"File",
         [](const QString &entry, const QString &) {
             return testing::WriteFile(entry, "not a folder");
         },
         QStringLiteral("不是文件夹")},
        {"FolderWithOtherFiles",
         [](const QString &entry, const QString &) {
             return QDir().mkpath(entry) &&
                    testing::WriteFile(entry + "/settings.Par", "[Net]\nkeep=1\n") &&
                    testing::WriteFile(entry + "/notes.txt", "mine");
         },
         QStringLiteral("含有备份以外的 “notes.txt”")},
    };
    for (const EntryCase &c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir work;
        const QString bk = work.filePath("b"), outside = work.filePath("precious");
        const QString entry = bk + "/00-00-00-22-36-78";
        ASSERT_TRUE(QDir().mkpath(bk));
        ASSERT_TRUE(c.make(entry, outside));
        const auto before = Tree(work.path());
        const QString log = sim.err();
        for (const bool force : {true, false}) {
            QStringList args{"backup", bk, "--fast"};
            if (force)
                args << "--force";
            const CliResult r = RunCliFromLoopback(args);
            EXPECT_EQ(r.code, 2) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QStringLiteral("“%1” %2").arg(entry, c.reason)))
                << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QStringLiteral("没有读取任何模块"))) << r.err.toStdString();
        }
        EXPECT_EQ(Tree(work.path()), before);
        EXPECT_EQ(Hidden(bk), QStringList());
        EXPECT_FALSE(sim.err().mid(log.size()).contains(QStringLiteral("table read")));
    }
}

// Ctrl-C while one module's long table is still being read: the modules read so far are saved
// with a plan that describes exactly the folders beside it, the module not read keeps its older
// folder, is named, and nothing temporary is left. The plan restores as it stands.
TEST_F(BackupSafety, InterruptedBackupLeavesFoldersAndPlanThatMatch) {
    SimProcess sim({"--modules", "4", "--first-ip", "127.0.0.2"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    const QString bk = path("b");
    ASSERT_EQ(RunCliFromLoopback({"backup", bk, "--fast"}).code, 0);
    const QByteArray before = Read("b/plan.csv");
    ASSERT_EQ(before, QByteArray("mac,params,set,table1,table2\n"
                                 "00-00-00-22-36-78,00-00-00-22-36-78/settings.Par,"
                                 "edtCmd_Count1=0;edtCmd_Count2=0,,\n"
                                 "00-00-00-22-36-79,00-00-00-22-36-79/settings.Par,"
                                 "edtCmd_Count1=0;edtCmd_Count2=0,,\n"
                                 "00-00-00-22-36-7A,00-00-00-22-36-7A/settings.Par,"
                                 "edtCmd_Count1=0;edtCmd_Count2=0,,\n"
                                 "00-00-00-22-36-7B,00-00-00-22-36-7B/settings.Par,"
                                 "edtCmd_Count1=0;edtCmd_Count2=0,,\n"));
    const QByteArray oldSettings = Read("b/00-00-00-22-36-7B/settings.Par");

    // Three modules get a short table, the last one a long one read at the window's pace.
    Write("t2.par", TableFile(2));
    Write("t101.par", TableFile(101));
    Write("tables.csv", "mac,table1\n00-00-00-22-36-78,t2.par\n00-00-00-22-36-79,t2.par\n"
                        "00-00-00-22-36-7A,t2.par\n00-00-00-22-36-7B,t101.par\n");
    ASSERT_EQ(RunCliFromLoopback({"fleet", path("tables.csv"), "--fast"}).code, 0);

    const auto [code, screen] = testing::RunOnTerminal(
        {"--from", "127.0.0.1", "backup", bk, "--force", "--report", path("report.csv")},
        {{QStringLiteral("模块 3 / 4 完成"), "\x03"}}, {}, 60000);
    const QString shown = QString::fromUtf8(screen);
    EXPECT_EQ(code, 1) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("已中断"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("00-00-00-22-36-7B 127.0.0.5 save：备份被中断")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("3 个模块已备份到 ")) &&
                shown.contains(QStringLiteral("1 个失败")))
        << shown.toStdString();
    EXPECT_TRUE(QString::fromUtf8(Read("report.csv"))
                    .contains(QStringLiteral("00-00-00-22-36-7B,127.0.0.5,save,failed,")));

    EXPECT_EQ(Read("b/plan.csv"), QByteArray("mac,params,set,table1,table2\n"
                                             "00-00-00-22-36-78,00-00-00-22-36-78/settings.Par,"
                                             "edtCmd_Count2=0,00-00-00-22-36-78/table1.par,\n"
                                             "00-00-00-22-36-79,00-00-00-22-36-79/settings.Par,"
                                             "edtCmd_Count2=0,00-00-00-22-36-79/table1.par,\n"
                                             "00-00-00-22-36-7A,00-00-00-22-36-7A/settings.Par,"
                                             "edtCmd_Count2=0,00-00-00-22-36-7A/table1.par,\n"
                                             "00-00-00-22-36-7B,00-00-00-22-36-7B/settings.Par,"
                                             "edtCmd_Count1=0;edtCmd_Count2=0,,\n"));
    EXPECT_EQ(Read("b/00-00-00-22-36-7B/settings.Par"), oldSettings);
    EXPECT_EQ(QDir(bk).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"00-00-00-22-36-78", "00-00-00-22-36-79", "00-00-00-22-36-7A",
                           "00-00-00-22-36-7B", "plan.csv"}));
    // Fleet takes the plan (a mismatch would be exit 2 before the search). On a loaded machine
    // one search of 60 modules may miss answers (exit 4), so that alone is tried again.
    CliResult preview;
    for (int attempt = 0; attempt < 3; ++attempt) {
        preview = RunCliFromLoopback({"fleet", bk + "/plan.csv", "--dry-run"});
        if (preview.code != 4)
            break;
    }
    EXPECT_EQ(preview.code, 0) << preview.err.toStdString();

    // The state an interrupted run of old left behind: a folder holding a table its row does
    // not name (the restore would set that port's count to 0). Nothing is sent.
    ASSERT_TRUE(
        QFile::copy(bk + "/00-00-00-22-36-78/table1.par", bk + "/00-00-00-22-36-7B/table1.par"));
    const QString log = sim.err();
    const CliResult refused = RunCliFromLoopback({"fleet", bk + "/plan.csv", "--fast"});
    EXPECT_EQ(refused.code, 2) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(
        QStringLiteral("文件夹中有 00-00-00-22-36-7B/table1.par，计划第 5 行的 table1 却没有写它")))
        << refused.err.toStdString();
    EXPECT_FALSE(sim.err().mid(log.size()).contains(QStringLiteral("table row")));
}

// A backup killed outright (SIGKILL, power) leaves its temporary folders in DIR: the next backup
// removes them, but only once DIR is its own: while another backup holds DIR, a second one is
// refused before the search and touches nothing.
TEST_F(BackupSafety, LeftoversOfAKilledBackupGoAndTwoBackupsAtOnceAreRefused) {
    SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    const QString bk = path("b");
    ASSERT_TRUE(QDir().mkpath(bk + "/.00-00-00-22-36-78.tmp-Ab12Cd"));
    Write("b/.00-00-00-22-36-78.tmp-Ab12Cd/settings.Par", "[Net]\n");
    Write("b/.plan.csv.reserve.tmp-Zz9Yy8", QByteArray(512, '\0'));
    const auto leftovers = Tree(bk);

    const int held = ::open(bk.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const CliResult refused = RunCliFromLoopback({"backup", bk, "--fast"});
    ::close(held);
    EXPECT_EQ(refused.code, 1) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(QStringLiteral("另一个备份正在写入备份目录")))
        << refused.err.toStdString();
    EXPECT_EQ(Tree(bk), leftovers);
    EXPECT_FALSE(sim.err().contains(QStringLiteral("search"))) << sim.err().toStdString();

    const CliResult r = RunCliFromLoopback({"backup", bk, "--fast"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(QDir(bk).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"00-00-00-22-36-78", "plan.csv"}));
}

struct ReportCase {
    const char *label;
    QStringList args; // "{dir}" is replaced
    QString named;    // the file or folder the refusal names, "{dir}" replaced
};

// --report names the plan, a file the plan names (through a link or another spelling too), the
// trace, or a place in the backup folder: refused with exit 2 before anything is sent, and every
// file as it was.
TEST_F(BackupSafety, ReportNamingAFileTheCommandUsesIsRefused) {
    SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    ASSERT_EQ(RunCliFromLoopback({"backup", path("b"), "--fast"}).code, 0);
    Write("t3.par", TableFile(3));
    Write("plan.csv", "mac,table1\n00-00-00-22-36-78,t3.par\n");
    Write("trace.pcap", "");
    ASSERT_TRUE(QFile::link(path("plan.csv"), path("link.csv")));
    const std::vector<ReportCase> cases{
        {"FleetPlan", {"fleet", "{dir}/plan.csv", "--report", "{dir}/plan.csv"}, "{dir}/plan.csv"},
        {"FleetPlanThroughALink",
         {"fleet", "{dir}/plan.csv", "--report", "{dir}/link.csv"},
         "{dir}/plan.csv"},
        {"FleetTable", {"fleet", "{dir}/plan.csv", "--report", "{dir}/./t3.par"}, "t3.par"},
        {"FleetTrace",
         {"--trace", "{dir}/trace.pcap", "fleet", "{dir}/plan.csv", "--report", "{dir}/trace.pcap"},
         "{dir}/trace.pcap"},
        {"RestoreOfABackup",
         {"fleet", "{dir}/b/plan.csv", "--report", "{dir}/b/00-00-00-22-36-78/settings.Par"},
         "00-00-00-22-36-78/settings.Par"},
        {"BackupPlan", {"backup", "{dir}/b", "--force", "--report", "{dir}/b/plan.csv"}, "{dir}/b"},
        {"BackupModuleFile",
         {"backup", "{dir}/b", "--force", "--report", "{dir}/b/00-00-00-22-36-78/settings.Par"},
         "{dir}/b"},
        {"BackupNewFileInDir",
         {"backup", "{dir}/b", "--force", "--report", "{dir}/b/../b/new.csv"},
         "{dir}/b"},
    };
    const auto before = Tree(dir.path());
    const QString log = sim.err();
    for (const ReportCase &c : cases) {
        SCOPED_TRACE(c.label);
        QStringList args = QStringList{"--from", "127.0.0.1"} + c.args;
        args.replaceInStrings("{dir}", dir.path());
        const CliResult r = testing::RunCliProcess(args);
        EXPECT_EQ(r.code, 2) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("--report") &&
                    r.err.contains(QString(c.named).replace("{dir}", dir.path())))
            << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
    // The trace (and its serial side file) is begun before any command runs.
    const auto withoutTrace = [](std::map<QString, QByteArray> tree) {
        std::erase_if(tree, [](const auto &entry) { return entry.first.startsWith("trace."); });
        return tree;
    };
    EXPECT_EQ(withoutTrace(Tree(dir.path())), withoutTrace(before));
    const QString sent = sim.err().mid(log.size());
    for (const char *request : {"search", "table", "write"})
        EXPECT_FALSE(sent.contains(QString::fromLatin1(request))) << request << sent.toStdString();
}

// A disk that fills up halfway through: every module not saved is named on standard error and
// in the report (written on another disk), the summary counts them, and the plan describes
// exactly the folders that were saved.
TEST_F(BackupSafety, FullDiskNamesEveryModuleNotSavedAndKeepsThePlanTrue) {
    // A small file system of the test's own, seen by this process and the programs it starts.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "cannot make a mount namespace here (needs root or CAP_SYS_ADMIN)";
    const QString disk = path("disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    ASSERT_EQ(::mount("tmpfs", disk.toLocal8Bit().constData(), "tmpfs", 0, "size=1m"), 0);
    struct Unmount {
        QString at;
        ~Unmount() { ::umount2(at.toLocal8Bit().constData(), MNT_DETACH); }
    } unmount{disk};
    // Leave room for the start's check (256 KiB free) and a few pages more: the folders of about
    // half of the 60 modules (two files of a page each) fit.
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(disk.toLocal8Bit().constData(), &fs), 0);
    const qint64 room = 256 * 1024 + 2 * 4096;
    const qint64 ballast = static_cast<qint64>(fs.f_bavail) * fs.f_frsize - room;
    ASSERT_GT(ballast, 0);
    ASSERT_TRUE(testing::WriteFile(disk + "/ballast", QByteArray(ballast, 'x')));

    Write("t3.par", TableFile(3));
    SimProcess sim({"--modules", "60", "--first-ip", "127.0.0.2", "--table", "1=" + path("t3.par"),
                    "--quiet"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    const QString bk = disk + "/b";
    const CliResult r =
        RunCliFromLoopback({"backup", bk, "--fast", "--report", path("report.csv")});
    EXPECT_EQ(r.code, 1) << r.err.toStdString();

    // Each module is either in a folder or named as not saved, never both, never neither.
    const QStringList folders = QDir(bk).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    const QString report = QString::fromUtf8(Read("report.csv"));
    QStringList notSaved;
    for (int i = 0; i < 60; ++i) {
        const QString macText =
            QStringLiteral("00-00-00-22-36-%1").arg(QString::number(0x78 + i, 16).toUpper());
        const QString ip = QStringLiteral("127.0.0.%1").arg(2 + i);
        const bool saved = folders.contains(macText);
        const bool named = r.err.contains(macText + " " + ip + " save：");
        EXPECT_NE(saved, named) << macText.toStdString() << r.err.toStdString();
        EXPECT_TRUE(report.contains(macText + "," + ip + ",save," + (saved ? "ok" : "failed")))
            << macText.toStdString();
        if (!saved)
            notSaved << macText;
    }
    EXPECT_FALSE(folders.isEmpty());
    EXPECT_FALSE(notSaved.isEmpty());
    EXPECT_TRUE(r.err.contains(QStringLiteral("No space left"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("%1 个模块已备份到 %2，%3 个失败")
                                     .arg(folders.size())
                                     .arg(bk)
                                     .arg(notSaved.size())))
        << r.out.toStdString();

    // The plan names each saved folder, in order, and nothing else.
    const QStringList lines =
        QString::fromUtf8(testing::ReadFile(bk + "/plan.csv")).split('\n', Qt::SkipEmptyParts);
    QStringList planned;
    for (const QString &line : lines.mid(1))
        planned << line.section(',', 0, 0);
    EXPECT_EQ(planned, folders);
    EXPECT_EQ(Hidden(bk), QStringList());
    // Fleet takes the plan (a mismatch would be exit 2 before the search). On a loaded machine
    // one search of 60 modules may miss answers (exit 4), so that alone is tried again.
    CliResult preview;
    for (int attempt = 0; attempt < 3; ++attempt) {
        preview = RunCliFromLoopback({"fleet", bk + "/plan.csv", "--dry-run"});
        if (preview.code != 4)
            break;
    }
    EXPECT_EQ(preview.code, 0) << preview.err.toStdString();
}

} // namespace
} // namespace tolvane
