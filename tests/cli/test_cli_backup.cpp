// tolvane-cli backup, its restore through fleet (onto the same modules, fresh ones, a spare with
// --map), and the previews of write --dry-run, fleet --dry-run and diff, against tolvane-sim in
// the test's own network namespace.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

#include "support/cli_process.h"
#include "support/command_table_file.h"
#include "support/files.h"
#include "support/sim_process.h"

namespace tolvane {
namespace {

using testing::CliResult;
using testing::RunCliFromLoopback;
using testing::SimProcess;

QByteArray TableFile(int rows, int firstRegister) {
    return testing::CommandTableFile({.rows = rows, .firstRegister = firstRegister});
}

// Every file under `root` by its relative path, with its bytes; folders end in "/".
std::map<QString, QByteArray> Tree(const QString &root) {
    std::map<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(root).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            tree[name + "/"] = {};
            continue;
        }
        QFile f(path);
        tree[name] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    return tree;
}

QStringList Names(const std::map<QString, QByteArray> &tree) {
    QStringList names;
    for (const auto &[name, bytes] : tree)
        names << name;
    return names;
}

class Backup : public ::testing::Test {
  protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    void Write(const QString &name, const QByteArray &text) {
        ASSERT_TRUE(testing::WriteFile(path(name), text)) << name.toStdString();
    }
    QByteArray Read(const QString &name) { return testing::ReadFile(path(name)); }
    // What `show` prints of a module.
    QString Show(const QString &ip) {
        const CliResult r = RunCliFromLoopback({"show", ip});
        EXPECT_EQ(r.code, 0) << ip.toStdString() << r.err.toStdString();
        return r.out;
    }
    // A port's table as table-download saves it.
    QByteArray Download(const QString &ip, int port, const QString &name) {
        const CliResult r =
            RunCliFromLoopback({"table-download", ip, QString::number(port), path(name), "--fast"});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return Read(name);
    }
    QTemporaryDir dir;
};

// Three modules: two tables, one table, none. The backup is what save-params and table-download
// write; fresh modules of the same MACs restored from its plan show the same fields and tables.
TEST_F(Backup, RestoresOntoFreshModulesTheSettingsAndTablesBackedUp) {
    const QStringList simArgs{"--modules", "3", "--first-ip", "127.0.0.2"};
    Write("t12.par", TableFile(12, 4000));
    Write("t5.par", TableFile(5, 100));
    Write("setup.csv", "mac,set,table1,table2\n"
                       "00-00-00-22-36-78,edtLocal_Port1=4321;edtDesc_IP2=10.1.2.3,t12.par,t5.par\n"
                       "00-00-00-22-36-79,cbbWK1=#2;edtModule_GateWay=127.0.0.254,t5.par,\n");
    std::map<QString, QString> shown;
    std::map<QString, QByteArray> tables;
    const QStringList ips{"127.0.0.2", "127.0.0.3", "127.0.0.4"};
    {
        SimProcess sim(simArgs);
        ASSERT_FALSE(sim.waitReady().isEmpty());
        ASSERT_EQ(RunCliFromLoopback({"fleet", path("setup.csv"), "--fast"}).code, 0);
        const CliResult r =
            RunCliFromLoopback({"backup", path("b"), "--fast", "--report", path("r.csv")});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("3 个模块已备份到 "))) << r.out.toStdString();
        EXPECT_EQ(Names(Tree(path("b"))),
                  (QStringList{"00-00-00-22-36-78/", "00-00-00-22-36-78/settings.Par",
                               "00-00-00-22-36-78/table1.par", "00-00-00-22-36-78/table2.par",
                               "00-00-00-22-36-79/", "00-00-00-22-36-79/settings.Par",
                               "00-00-00-22-36-79/table1.par", "00-00-00-22-36-7A/",
                               "00-00-00-22-36-7A/settings.Par", "plan.csv"}));
        // A port without rows gets no file; the restore sets its count to 0.
        EXPECT_EQ(Read("b/plan.csv"),
                  QByteArray("mac,params,set,table1,table2\n"
                             "00-00-00-22-36-78,00-00-00-22-36-78/settings.Par,,"
                             "00-00-00-22-36-78/table1.par,00-00-00-22-36-78/table2.par\n"
                             "00-00-00-22-36-79,00-00-00-22-36-79/settings.Par,edtCmd_Count2=0,"
                             "00-00-00-22-36-79/table1.par,\n"
                             "00-00-00-22-36-7A,00-00-00-22-36-7A/settings.Par,"
                             "edtCmd_Count1=0;edtCmd_Count2=0,,\n"));
        // The same files the single commands write.
        ASSERT_EQ(RunCliFromLoopback({"save-params", "127.0.0.3", path("saved.Par")}).code, 0);
        EXPECT_EQ(Read("b/00-00-00-22-36-79/settings.Par"), Read("saved.Par"));
        EXPECT_EQ(Read("b/00-00-00-22-36-78/table2.par"), Download("127.0.0.2", 2, "d.par"));
        for (const QString &ip : ips)
            shown[ip] = Show(ip);
        tables["00-00-00-22-36-78/table1.par"] = Download("127.0.0.2", 1, "a.par");
        tables["00-00-00-22-36-78/table2.par"] = Download("127.0.0.2", 2, "b.par");
        tables["00-00-00-22-36-79/table1.par"] = Download("127.0.0.3", 1, "c.par");
        for (const auto &[name, bytes] : tables)
            EXPECT_EQ(Read("b/" + name), bytes) << name.toStdString();
        EXPECT_TRUE(shown["127.0.0.2"].contains("edtLocal_Port1=4321\n"));
    }

    SimProcess fresh(simArgs);
    ASSERT_FALSE(fresh.waitReady().isEmpty());
    EXPECT_NE(Show("127.0.0.2"), shown["127.0.0.2"]);
    const CliResult r = RunCliFromLoopback({"fleet", path("b/plan.csv"), "--fast", "--verify"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    for (const QString &ip : ips)
        EXPECT_EQ(Show(ip), shown[ip]) << ip.toStdString();
    EXPECT_EQ(Download("127.0.0.2", 1, "a2.par"), tables["00-00-00-22-36-78/table1.par"]);
    EXPECT_EQ(Download("127.0.0.2", 2, "b2.par"), tables["00-00-00-22-36-78/table2.par"]);
    EXPECT_EQ(Download("127.0.0.3", 1, "c2.par"), tables["00-00-00-22-36-79/table1.par"]);
    EXPECT_TRUE(Show("127.0.0.4").contains("edtCmd_Count1=0\n"));
}

// Two backups of the same modules are the same bytes, and --force replaces a folder with the
// same bytes again: nothing in them depends on time or on the order the answers came in.
TEST_F(Backup, SameModulesBackedUpTwiceGiveIdenticalFiles) {
    Write("t12.par", TableFile(12, 4000));
    Write("t5.par", TableFile(5, 100));
    SimProcess sim({"--modules", "4", "--first-ip", "127.0.0.2", "--table", "1=" + path("t12.par"),
                    "--table", "2=" + path("t5.par"), "--quiet"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    for (const char *folder : {"one", "two"}) {
        const CliResult r = RunCliFromLoopback(
            {"backup", path(folder), "--fast", "--jobs", folder[0] == 'o' ? "4" : "1"});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
    }
    const auto one = Tree(path("one"));
    EXPECT_EQ(one.size(), 4u * 4 + 1); // four folders of three files, and the plan
    EXPECT_EQ(one, Tree(path("two")));

    // An existing backup is replaced only with --force; nothing is read without it.
    const CliResult refused = RunCliFromLoopback({"backup", path("one"), "127.0.0.3"});
    EXPECT_EQ(refused.code, 2);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("00-00-00-22-36-79")) &&
                refused.err.contains(QStringLiteral("--force")))
        << refused.err.toStdString();
    ASSERT_EQ(
        RunCliFromLoopback({"backup", path("one"), "00-00-00-22-36-79", "--force", "--fast"}).code,
        0);
    EXPECT_EQ(Tree(path("one")), one);
}

// The module that failed is replaced by a spare of another MAC in its place: --map sends the
// old module's row to the spare, which ends with the same fields but its own MAC.
TEST_F(Backup, MapRestoresOntoASpareThatKeepsItsOwnMac) {
    Write("t12.par", TableFile(12, 4000));
    Write("setup.csv", "mac,set,table1\n"
                       "00-00-00-22-36-78,edtLocal_Port1=4321;edtDesc_IP1=10.9.8.7;cbbBandRate1=#4,"
                       "t12.par\n");
    QString before;
    QByteArray table;
    {
        SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2"});
        ASSERT_FALSE(sim.waitReady().isEmpty());
        ASSERT_EQ(RunCliFromLoopback({"fleet", path("setup.csv"), "--fast"}).code, 0);
        ASSERT_EQ(RunCliFromLoopback({"backup", path("b"), "127.0.0.2", "--fast"}).code, 0);
        before = Show("127.0.0.2");
        table = Download("127.0.0.2", 1, "before.par");
    }
    SimProcess spare({"--modules", "1", "--first-ip", "127.0.0.2", "--mac", "02-00-00-00-00-99"});
    ASSERT_FALSE(spare.waitReady().isEmpty());
    // Without the mapping the plan's module is not there; nothing is sent.
    EXPECT_EQ(RunCliFromLoopback({"fleet", path("b/plan.csv")}).code, 4);
    const CliResult r = RunCliFromLoopback({"fleet", path("b/plan.csv"), "--fast", "--verify",
                                            "--map", "00-00-00-22-36-78=02-00-00-00-00-99"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QString expected = before;
    expected.replace("edtModule_MAC=00-00-00-22-36-78\n", "edtModule_MAC=02-00-00-00-00-99\n");
    EXPECT_EQ(Show("127.0.0.2"), expected);
    EXPECT_EQ(Download("127.0.0.2", 1, "after.par"), table);

    // A mapping that names no row of the plan is refused before the search.
    const CliResult wrong = RunCliFromLoopback(
        {"fleet", path("b/plan.csv"), "--map", "00-00-00-22-36-77=02-00-00-00-00-99"});
    EXPECT_EQ(wrong.code, 2);
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("计划中没有 MAC 为 00-00-00-22-36-77 的行")))
        << wrong.err.toStdString();
}

struct PreviewCase {
    const char *label;
    QStringList args; // "{plan}" and "{dir}" are replaced
    int code;
    QString out; // stdout exactly, "{dir}" replaced
    QString err; // a part of stderr
};

// What a write would change, per field, and nothing sent: previews of write, fleet and diff.
TEST_F(Backup, DryRunPrintsEachChangeAndSendsNothing) {
    SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    Write("t3.par", TableFile(3, 10));
    Write("table.csv", "mac,table1\n00-00-00-22-36-78,t3.par\n");
    Write("fields.csv", "mac,set\n00-00-00-22-36-78,edtModule_IP=127.0.0.9;edtLocal_Port1=4321\n");
    ASSERT_EQ(RunCliFromLoopback({"save-params", "127.0.0.2", path("now.Par")}).code, 0);
    Write("port.Par", Read("now.Par").replace("LOCALPORT=1002", "LOCALPORT=1500"));
    const QString log = sim.err();

    const std::vector<PreviewCase> cases{
        {"NoChange",
         {"write", "127.0.0.2", "--set", "edtLocal_Port1=1002", "--dry-run"},
         0,
         "127.0.0.2：\n  没有改变。\n没有发送任何数据。\n",
         ""},
        {"OneField",
         {"write", "127.0.0.2", "--set", "edtLocal_Port1=4321", "--dry-run"},
         0,
         "127.0.0.2：\n  edtLocal_Port1: 1002 → 4321\n没有发送任何数据。\n",
         ""},
        {"IpChange",
         {"write", "127.0.0.2", "--set", "edtModule_IP=127.0.0.9", "--dry-run"},
         0,
         "127.0.0.2：\n  edtModule_IP: 127.0.0.2 → 127.0.0.9\n没有发送任何数据。\n",
         ""},
        {"AddressNotFitting",
         {"write", "127.0.0.2", "--set", "edtDesc_IP1=300.1.1.1", "--dry-run"},
         2,
         "",
         "edtDesc_IP1 “300.1.1.1” 将存为 44.1.1.1（范围 每段 0–255）"},
        {"AddressAsStored",
         {"write", "127.0.0.2", "--set", "edtDesc_IP1=300.1.1.1", "--dry-run", "--wrap"},
         0,
         "127.0.0.2：\n  edtDesc_IP1: 192.168.0.100 → 44.1.1.1\n没有发送任何数据。\n",
         "44.1.1.1"},
        {"Refused",
         {"write", "127.0.0.2", "--set", "edtModule_GateWay=", "--dry-run"},
         2,
         "",
         "网关不能为空."},
        {"FleetTableCount",
         {"fleet", "{dir}/table.csv", "--dry-run"},
         0,
         "第 2 行 00-00-00-22-36-78 127.0.0.2：上传端口1指令表 “{dir}/t3.par”（3 行）\n"
         "  端口1指令表: 行数 0 → 3\n"
         "共 1 个模块；--dry-run：没有发送任何数据。\n",
         ""},
        {"FleetFields",
         {"fleet", "{dir}/fields.csv", "--dry-run"},
         0,
         "第 2 行 00-00-00-22-36-78 127.0.0.2：写入参数（edtModule_IP=“127.0.0.9”，"
         "edtLocal_Port1=“4321”）\n"
         "  edtModule_IP: 127.0.0.2 → 127.0.0.9\n"
         "  edtLocal_Port1: 1002 → 4321\n"
         "共 1 个模块；--dry-run：没有发送任何数据。\n",
         ""},
        {"DiffModuleAndFile",
         {"diff", "127.0.0.2", "{dir}/port.Par"},
         0,
         "127.0.0.2：\n  edtLocal_Port1: 1002 → 1500\n没有发送任何数据。\n",
         ""},
    };
    for (const PreviewCase &c : cases) {
        SCOPED_TRACE(c.label);
        QStringList args = c.args;
        args.replaceInStrings("{dir}", dir.path());
        const CliResult r = RunCliFromLoopback(args);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_EQ(r.out.toStdString(), QString(c.out).replace("{dir}", dir.path()).toStdString());
        EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
    }
    const QString sent = sim.err().mid(log.size());
    for (const char *request : {"write accepted", "table", "reboot"})
        EXPECT_FALSE(sent.contains(QString::fromLatin1(request))) << request << sent.toStdString();
}

// Two files compared without a module: parameter files by field, tables by row.
TEST_F(Backup, DiffOfTwoFilesNamesEachDifference) {
    Write("a.Par", "[Net]\nuIP=192.168.0.3\n[PORT1]\nLocalPort=1002\n[PORT2]\nWK=2\n");
    Write("b.Par", "[Net]\nuIP=192.168.0.4\n[PORT1]\nLocalPort=1002\n[PORT2]\nWK=3\n");
    Write("a.par", TableFile(3, 10));
    QByteArray changed = TableFile(4, 10);
    changed.replace("Reg_Address=17", "Reg_Address=18");
    Write("b.par", changed);
    CliResult r = RunCliFromLoopback({"diff", path("a.Par"), path("b.Par")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.toStdString(), std::string("edtModule_IP: 192.168.0.3 → 192.168.0.4\n"
                                               "cbbWK2: 2-TCP_Client → 3-UDP_Server\n"));
    r = RunCliFromLoopback({"diff", path("a.par"), path("b.par")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.toStdString(), std::string("行数: 3 → 4\n"
                                               "第 1 行: 1/r1/2/17/读写 → 1/r1/2/18/读写\n"
                                               "第 3 行: （无） → 3/r3/1/31/读写\n"));
    r = RunCliFromLoopback({"diff", path("a.par"), path("a.par")});
    EXPECT_EQ(r.out, QStringLiteral("没有不同。\n"));
    r = RunCliFromLoopback({"diff", path("a.Par"), path("a.par")});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("只能比较同一种文件"))) << r.err.toStdString();
}

// A module that holds every table answer back until the next request: the answer to the repeat
// of port 1's last row comes only once port 2's read has begun, and must not become its row 0.
// The backup equals that of the same tables from a module answering at once.
TEST_F(Backup, LateAnswerOfOnePortNeverEntersTheNextPortsTable) {
    Write("t5.par", TableFile(5, 4000));
    Write("t3.par", TableFile(3, 100));
    const QStringList tables{"--table", "1=" + path("t5.par"), "--table", "2=" + path("t3.par")};
    {
        SimProcess sound(QStringList{"--modules", "1", "--first-ip", "127.0.0.2"} + tables);
        ASSERT_FALSE(sound.waitReady().isEmpty());
        ASSERT_EQ(RunCliFromLoopback({"backup", path("sound"), "--fast"}).code, 0);
    }
    SimProcess late(QStringList{"--modules", "1", "--first-ip", "127.0.0.2", "--late", "1"} +
                    tables);
    ASSERT_FALSE(late.waitReady().isEmpty());
    const CliResult r = RunCliFromLoopback({"backup", path("late"), "--fast"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(late.waitLog(QStringLiteral("held back")));
    EXPECT_EQ(Tree(path("late")), Tree(path("sound")));
}

// A module that stops answering during its table read is named in the report; the others are
// backed up and no half folder is left.
TEST_F(Backup, ModuleLostMidBackupIsNamedAndTheOthersComplete) {
    Write("t12.par", TableFile(12, 4000));
    SimProcess sim({"--modules", "3", "--first-ip", "127.0.0.2", "--table", "1=" + path("t12.par"),
                    "--silent", "127.0.0.4"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    const CliResult r = RunCliFromLoopback(
        {"backup", path("b"), "--fast", "--timeout", "0.5", "--report", path("report.csv")});
    EXPECT_EQ(r.code, 3) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("00-00-00-22-36-7A 127.0.0.4 download1：")))
        << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("2 个模块已备份到 "))) << r.out.toStdString();
    EXPECT_TRUE(QString::fromUtf8(Read("report.csv"))
                    .contains(QStringLiteral("00-00-00-22-36-7A,127.0.0.4,download1,no-answer,")));
    EXPECT_EQ(QDir(path("b")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"00-00-00-22-36-78", "00-00-00-22-36-79", "plan.csv"}));
    EXPECT_FALSE(Read("b/plan.csv").contains("7A"));
}

// A module that states more rows than a table file holds is not backed up: its file would be
// refused (or cut) when fleet writes it back.
TEST_F(Backup, CommandCountAboveATablesRowsIsNeverBackedUp) {
    SimProcess sim({"--modules", "2", "--first-ip", "127.0.0.2"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    ASSERT_EQ(RunCliFromLoopback({"write", "127.0.0.3", "--set", "edtCmd_Count1=150"}).code, 0);
    const CliResult r = RunCliFromLoopback({"backup", path("b"), "--fast"});
    EXPECT_EQ(r.code, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("00-00-00-22-36-79 127.0.0.3 search："
                                              "端口1的指令数量 “150” 无效")))
        << r.err.toStdString();
    EXPECT_EQ(QDir(path("b")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"00-00-00-22-36-78", "plan.csv"}));
}

// A module of the late layout above version 100 has no second serial port: its port 2 is not
// read, whatever the block holds there, and the plan leaves its count alone.
TEST_F(Backup, ModuleWithOneSerialPortGetsNoSecondTable) {
    Write("t5.par", TableFile(5, 100));
    SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2", "--version", "150", "--table",
                    "1=" + path("t5.par"), "--table", "2=" + path("t5.par")});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    const CliResult r = RunCliFromLoopback({"backup", path("b"), "--fast"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(Names(Tree(path("b"))),
              (QStringList{"00-00-00-22-36-78/", "00-00-00-22-36-78/settings.Par",
                           "00-00-00-22-36-78/table1.par", "plan.csv"}));
    EXPECT_EQ(Read("b/plan.csv"), QByteArray("mac,params,set,table1,table2\n"
                                             "00-00-00-22-36-78,00-00-00-22-36-78/settings.Par,,"
                                             "00-00-00-22-36-78/table1.par,\n"));
    EXPECT_FALSE(sim.err().contains(QStringLiteral("port 2 row"))) << sim.err().toStdString();
}

// A backup folder that cannot hold the backup ends the command before any module is searched.
TEST_F(Backup, UnusableFolderIsRefusedBeforeAnyModuleIsRead) {
    SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    Write("file", "x");
    // Root writes through permission bits; the kernel's own folders refuse even root.
    QString locked = path("locked");
    if (::geteuid() == 0) {
        locked = QStringLiteral("/proc/self/fdinfo");
    } else {
        ASSERT_TRUE(QDir().mkpath(locked));
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    }
    const struct {
        QString dir;
        QString message;
    } cases[] = {
        {path("file"), QStringLiteral("是一个文件，不是文件夹")},
        {locked, QStringLiteral("不可写")},
    };
    for (const auto &c : cases) {
        const CliResult r = RunCliFromLoopback({"backup", c.dir});
        EXPECT_EQ(r.code, 1) << c.dir.toStdString();
        EXPECT_TRUE(r.err.contains(c.message) && r.err.contains(c.dir)) << r.err.toStdString();
    }
    EXPECT_FALSE(sim.err().contains(QStringLiteral("search"))) << sim.err().toStdString();
}

} // namespace
} // namespace tolvane
