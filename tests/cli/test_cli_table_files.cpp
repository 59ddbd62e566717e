// tolvane-cli table-export / table-import as scripts use them: the real program on real files.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/cli_process.h"
#include "support/files.h"

namespace tolvane {
namespace {

using testing::CliResult;
using testing::RunCliProcess;

// Each test gets its own temporary folder, which is deleted with the test.
class TableFiles : public ::testing::Test {
  protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    // Records a failed write with EXPECT, because ASSERT cannot return from a non-void function,
    // and still returns the path so the test goes on.
    QString write(const QString &name, const QByteArray &bytes) const {
        EXPECT_TRUE(testing::WriteFile(path(name), bytes)) << name.toStdString();
        return path(name);
    }
    QByteArray read(const QString &name) const { return testing::ReadFile(path(name)); }
    QTemporaryDir dir;
};

// Holds a [Net] section that is not part of the table, and two rows. Row 1 has order 5, a name
// containing a comma and a space, and register 007 with leading zeros, so any reformatting on
// export or import would show.
const QByteArray kTwoRows = "[Net]\nIP=10.0.0.9\n"
                            "[0]\nCmd_Order=0\nReg_Name=T1\nSlave_Address=1\nReg_Address=100\n"
                            "Reg_Type=只读\n"
                            "[1]\nCmd_Order=5\nReg_Name=温度, 上限\nSlave_Address=1\n"
                            "Reg_Address=007\nReg_Type=读写\n";

TEST_F(TableFiles, ExportWritesCsvToStandardOutputWithTextsAsRead) {
    const CliResult r = RunCliProcess({"table-export", write("t.par", kTwoRows)});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Lines end in CRLF and [Net] is left out. The name with a comma is quoted, and 007 and the
    // type texts come out exactly as the file spells them.
    EXPECT_EQ(r.out.toUtf8(), QByteArray("order,name,slave,register,type\r\n"
                                         "0,T1,1,100,只读\r\n"
                                         "5,\"温度, 上限\",1,007,读写\r\n"));
    EXPECT_TRUE(r.err.isEmpty());
}

TEST_F(TableFiles, ExportThenImportLosesNothingAndKeepsOtherSections) {
    // Adds a third row that has no name, register or type.
    const QString source = write("t.par", kTwoRows + "[2]\nCmd_Order=2\nSlave_Address=3\n");
    ASSERT_EQ(RunCliProcess({"table-export", source, path("t.csv")}).code, 0);
    EXPECT_TRUE(read("t.csv").startsWith("order,name,slave,register,type\r\n"));

    // The target holds a non-table section and four rows. Importing three rows must replace the
    // rows and drop [3], while [PORT1] must survive byte for byte.
    const QString target = write("other.par", "[PORT1]\nBaud=9600\n[0]\nCmd_Order=0\n"
                                              "[1]\nCmd_Order=1\n[2]\nCmd_Order=2\n"
                                              "[3]\nCmd_Order=3\n");
    const CliResult r = RunCliProcess({"table-import", path("t.csv"), target});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();

    const CliResult back = RunCliProcess({"table-export", target});
    ASSERT_EQ(back.code, 0) << back.err.toStdString();
    // Renumbered by position; the missing name, register and type come back as a file gives
    // them.
    EXPECT_EQ(back.out.toUtf8(), QByteArray("order,name,slave,register,type\r\n"
                                            "0,T1,1,100,只读\r\n"
                                            "1,\"温度, 上限\",1,007,读写\r\n"
                                            "2,,3,0,0\r\n"));
    EXPECT_TRUE(read("other.par").contains("[PORT1]\nBaud=9600\n"));
    EXPECT_FALSE(read("other.par").contains("[3]"));
}

TEST_F(TableFiles, ImportExpandsLengthAndOptimizes) {
    // Starts with a UTF-8 byte order mark and has an extra length column. B has an empty type and
    // an empty length, while A asks for 3 registers from 200.
    write("in.csv", "\xEF\xBB\xBForder,name,slave,register,type,length\r\n"
                    ",B,2,10,,\r\n"
                    ",A,1,200,读写,3\r\n");
    const CliResult r =
        RunCliProcess({"table-import", "--optimize", path("in.csv"), path("new.par")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // A's length 3 becomes registers 200, 201 and 202. With --optimize, A's rows on slave 1 come
    // before B's on slave 2, B's empty type becomes 只读, orders run from 0 to 3, and the new file
    // holds only table sections.
    EXPECT_EQ(read("new.par"),
              QByteArray("[0]\nCmd_Order=0\nReg_Name=A\nSlave_Address=1\nReg_Address=200\n"
                         "Reg_Type=读写\n"
                         "[1]\nCmd_Order=1\nReg_Name=A\nSlave_Address=1\nReg_Address=201\n"
                         "Reg_Type=读写\n"
                         "[2]\nCmd_Order=2\nReg_Name=A\nSlave_Address=1\nReg_Address=202\n"
                         "Reg_Type=读写\n"
                         "[3]\nCmd_Order=3\nReg_Name=B\nSlave_Address=2\nReg_Address=10\n"
                         "Reg_Type=只读\n"));
}

TEST_F(TableFiles, ImportWithoutOptimizeKeepsTheCsvOrder) {
    // The CSV orders 9 and 3 are not used for sorting. Without --optimize the rows keep their file
    // order and are renumbered 0 and 1.
    write("in.csv", "order,name,slave,register,type\n9,B,2,10,\n3,A,1,5,\n");
    ASSERT_EQ(RunCliProcess({"table-import", path("in.csv"), path("new.par")}).code, 0);
    const CliResult back = RunCliProcess({"table-export", path("new.par")});
    EXPECT_EQ(back.out.toUtf8(), QByteArray("order,name,slave,register,type\r\n0,B,2,10,只读\r\n"
                                            "1,A,1,5,只读\r\n"));
}

// label becomes the generated test name through the lambda at the end of the instantiation. code
// is the expected exit status, and mentions is a substring stderr must contain.
struct BadRun {
    const char *label;
    QStringList args; // "{dir}" stands for the test folder
    int code;
    const char *mentions;
};

class TableFileErrors : public TableFiles, public ::testing::WithParamInterface<BadRun> {};

// Every case gets the same fresh set of files. After a failed run, stdout must be empty,
// target.par must be unchanged, and no new.par or out.csv may exist.
TEST_P(TableFileErrors, ExitWithReasonAndTouchNothing) {
    const QByteArray target = "[Net]\nIP=1\n[0]\nCmd_Order=0\nSlave_Address=4\n";
    write("target.par", target);
    write("good.csv", "order,name,slave,register,type\n,a,1,2,\n");
    write("bad.csv", "order,name,slave,register,type\n,a,1,2,\n,b,1,x,\n");
    write("empty.par", "[Net]\nIP=1\n");
    write("table.par", kTwoRows);
    QDir(dir.path()).mkdir("folder");

    QStringList args;
    // a is a copy, so replace does not change the test parameter.
    for (QString a : GetParam().args)
        args << a.replace("{dir}", dir.path());
    const CliResult r = RunCliProcess(args);

    EXPECT_EQ(r.code, GetParam().code) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(GetParam().mentions))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_EQ(read("target.par"), target);
    EXPECT_FALSE(QFile::exists(path("new.par")));
    EXPECT_FALSE(QFile::exists(path("out.csv")));
}

// Exit 2 covers usage errors and unreadable or invalid inputs. Exit 1 covers outputs that cannot
// be written, such as a folder or a path whose parent folder is missing. An output starting with
// -- is read as an unknown option, not as a file name.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableFileErrors,
    ::testing::Values(
        BadRun{"ExportNoFile", {"table-export"}, 2, "table-export FILE"},
        BadRun{"ExportTooMany",
               {"table-export", "{dir}/table.par", "{dir}/out.csv", "x"},
               2,
               "table-export FILE"},
        BadRun{"ExportMissingFile",
               {"table-export", "{dir}/none.par", "{dir}/out.csv"},
               2,
               "none.par"},
        BadRun{
            "ExportFolder", {"table-export", "{dir}/folder", "{dir}/out.csv"}, 2, "不是普通文件"},
        BadRun{"ExportFileWithoutTable",
               {"table-export", "{dir}/empty.par", "{dir}/out.csv"},
               2,
               "没有指令表"},
        BadRun{"ExportToOptionLikeName",
               {"table-export", "{dir}/table.par", "--csv"},
               2,
               "table-export 不认识的参数 “--csv”"},
        BadRun{"ExportToFolder", {"table-export", "{dir}/table.par", "{dir}/folder"}, 1, "folder"},
        BadRun{"ExportIntoMissingFolder",
               {"table-export", "{dir}/table.par", "{dir}/nofolder/out.csv"},
               1,
               "out.csv"},
        BadRun{"ImportNoArguments", {"table-import"}, 2, "table-import CSV FILE"},
        BadRun{"ImportOneName", {"table-import", "{dir}/good.csv"}, 2, "table-import CSV FILE"},
        BadRun{"ImportUnknownOption",
               {"table-import", "{dir}/good.csv", "{dir}/target.par", "--fast"},
               2,
               "table-import CSV FILE"},
        BadRun{"ImportMissingCsv",
               {"table-import", "{dir}/none.csv", "{dir}/target.par"},
               2,
               "none.csv"},
        BadRun{"ImportCsvIsFolder",
               {"table-import", "{dir}/folder", "{dir}/target.par"},
               2,
               "不是普通文件"},
        BadRun{"ImportBadCsv",
               {"table-import", "{dir}/bad.csv", "{dir}/target.par"},
               2,
               "第 3 行，第 4 列（register）"},
        BadRun{"ImportIntoFolder", {"table-import", "{dir}/good.csv", "{dir}/folder"}, 1, "folder"},
        BadRun{"ImportIntoMissingFolder",
               {"table-import", "{dir}/good.csv", "{dir}/nofolder/t.par"},
               1,
               "t.par"}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(TableFiles, UnreadableInputIsBadInput) {
    // Root can read a file without read permission, so the test would prove nothing when run as
    // root.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files without read permission";
    write("secret.csv", "order,name,slave,register,type\n,a,1,2,\n");
    ::chmod(path("secret.csv").toLocal8Bit().constData(), 0200);
    const CliResult r = RunCliProcess({"table-import", path("secret.csv"), path("new.par")});
    EXPECT_EQ(r.code, 2) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("new.par")));
}

TEST_F(TableFiles, HelpListsBothCommands) {
    // The usage text must show both commands with their optional arguments.
    const CliResult r = RunCliProcess({"--help"});
    EXPECT_TRUE(r.out.contains("table-export FILE [CSV]"));
    EXPECT_TRUE(r.out.contains("table-import CSV FILE [--optimize]"));
}

} // namespace
} // namespace tolvane
