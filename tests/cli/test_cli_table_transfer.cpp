// tolvane-cli table-upload / table-download against tolvane-sim on loopback: exact tables under
// dropped, duplicated and late answers, with and without echo; bad input sends nothing.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/cli_process.h"
#include "support/command_table_file.h"
#include "support/files.h"
#include "support/search_only_module.h"
#include "support/sim_process.h"

namespace tolvane {
namespace {

using testing::SimProcess;

using testing::CliResult;
using testing::ReadFile;
using testing::RunCliFromLoopback;
using testing::WriteFile;

// Builds unnamed rows through the support helper. The comparisons below rely on it returning the
// same bytes for the same count, and on a download of the first three rows of TableFile(5)
// matching TableFile(3).
QByteArray TableFile(int rows) {
    return testing::CommandTableFile({.rows = rows, .named = false});
}

class TableTransfer : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString path(const char *name) { return dir.filePath(QString::fromLatin1(name)); }
};

// Upload to port 2, then download from port 2: the rows come back exactly, whatever the line does.
TEST_F(TableTransfer, RoundTripIsExactUnderFaults) {
    ASSERT_TRUE(WriteFile(path("sent.par"), TableFile(12)));
    // Each case pairs the simulator's fault options with the CLI's pace. An empty pace list keeps
    // the tool's default pacing.
    const struct {
        const char *name;
        QStringList simFaults;
        QStringList pace;
    } rows[] = {
        {"clean, window pace", {}, {}},
        {"clean, fast", {}, {"--fast"}},
        {"drop, duplicate, late; fast",
         {"--drop", "0.2", "--duplicate", "0.2", "--late", "0.2"},
         {"--fast"}},
        {"drop, duplicate, late, no echo; fast",
         {"--drop", "0.2", "--duplicate", "0.2", "--late", "0.2", "--no-echo"},
         {"--fast"}},
        {"drop, duplicate, late; window pace",
         {"--drop", "0.2", "--duplicate", "0.2", "--late", "0.2"},
         {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A dropped search answer is not what this test is about: try the next seed then.
        bool transferred = false;
        // Tries up to eight seeds, each with a fresh simulator and therefore empty module state.
        // Exit 4 from either step moves on to the next seed instead of failing the test.
        for (int seed = 1; seed <= 8 && !transferred; ++seed) {
            QStringList args{"--modules", "1",      "--first-ip",         "127.0.0.2",
                             "--quiet",   "--seed", QString::number(seed)};
            SimProcess sim(args + row.simFaults);
            ASSERT_FALSE(sim.waitReady().isEmpty());
            const CliResult up = RunCliFromLoopback(
                QStringList{"table-upload", "127.0.0.2", "2", path("sent.par")} + row.pace);
            if (up.code == 4)
                continue;
            ASSERT_EQ(up.code, 0) << up.err.toStdString();
            EXPECT_EQ(up.out, QStringLiteral("数据上传成功。\n"));
            // Removes the output first, so that a file left by an earlier seed or case cannot make
            // the comparison pass.
            QFile::remove(path("back.par"));
            const CliResult down = RunCliFromLoopback(
                QStringList{"table-download", "127.0.0.2", "2", path("back.par")} + row.pace);
            if (down.code == 4)
                continue;
            ASSERT_EQ(down.code, 0) << down.err.toStdString();
            EXPECT_EQ(down.out, QStringLiteral("数据下载成功。\n"));
            EXPECT_EQ(ReadFile(path("back.par")), TableFile(12));
            transferred = true;
        }
        // Fails only when all eight seeds ended in exit 4.
        EXPECT_TRUE(transferred);
    }
}

// --count overrides the module's command count; 0 sends nothing and leaves the file alone.
TEST_F(TableTransfer, CountOptionAndZeroRows) {
    ASSERT_TRUE(WriteFile(path("sent.par"), TableFile(5)));
    // Preloads port 1 with a five-row table, so --count is the only thing that limits the
    // download.
    SimProcess sim(
        {"--modules", "1", "--first-ip", "127.0.0.2", "--table", "1=" + path("sent.par")});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    CliResult r = RunCliFromLoopback(
        {"table-download", "127.0.0.2", "1", path("three.par"), "--count", "3", "--fast"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(ReadFile(path("three.par")), TableFile(3));

    // A non-table file must come through a zero-row download unchanged. The tool still reports
    // success, yet the simulator never logs a read request.
    ASSERT_TRUE(WriteFile(path("keep.par"), "[Net]\nUIP=1.2.3.4\n"));
    r = RunCliFromLoopback({"table-download", "127.0.0.2", "1", path("keep.par"), "--count", "0"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, QStringLiteral("数据下载成功。\n"));
    EXPECT_EQ(ReadFile(path("keep.par")), QByteArray("[Net]\nUIP=1.2.3.4\n"));
    EXPECT_FALSE(sim.err().contains(QStringLiteral("read request")));
}

// Each fault alone; nothing reaches the module's table side.
TEST_F(TableTransfer, BadInputSendsNothing) {
    ASSERT_TRUE(WriteFile(path("good.par"), TableFile(2)));
    ASSERT_TRUE(WriteFile(path("empty.par"), "[Net]\nUIP=1.2.3.4\n"));
    // A slave address that is not a number.
    ASSERT_TRUE(WriteFile(path("badslave.par"),
                          "[0]\nCmd_Order=0\nSlave_Address=x1\nReg_Address=5\nReg_Type=只读\n"));
    // Orders 0 and 5 leave a gap, which must be refused unless --renumber or --as-is is given.
    ASSERT_TRUE(WriteFile(path("gaps.par"),
                          "[0]\nCmd_Order=0\nSlave_Address=1\nReg_Address=5\nReg_Type=只读\n"
                          "[1]\nCmd_Order=5\nSlave_Address=1\nReg_Address=6\nReg_Type=只读\n"));
    SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    const struct {
        QStringList args;
        QString mentions;
    } rows[] = {
        {{"table-upload", "127.0.0.2", "2", path("missing.par")}, "missing.par"},
        {{"table-upload", "127.0.0.2", "2", path("empty.par")}, QStringLiteral("没有可上传的数据")},
        {{"table-upload", "127.0.0.2", "2", path("badslave.par")}, QStringLiteral("“x1”")},
        {{"table-upload", "127.0.0.2", "3", path("good.par")}, QStringLiteral("“3”")},
        {{"table-upload", "127.0.0.2", "2", path("good.par"), "--timeout", "0"}, "--timeout"},
        {{"table-upload", "abc", "2", path("good.par")}, QStringLiteral("“abc”")},
        {{"table-upload", "127.0.0.2", "2", path("gaps.par")}, QStringLiteral("第 1 行")},
        {{"table-upload", "127.0.0.2", "2", path("gaps.par")}, "--renumber"},
        {{"table-upload", "127.0.0.2", "2", path("good.par"), "--renumber", "--as-is"}, "--as-is"},
        {{"table-download", "127.0.0.2", "1", path("d.par"), "--count", "102"}, "--count"},
        {{"table-download", "127.0.0.2", "1", path("d.par"), "--count", "-1"}, "--count"},
        {{"table-download", "127.0.0.2", "1", "--fast"}, QStringLiteral("缺少参数 FILE")},
    };
    for (const auto &row : rows) {
        const CliResult r = RunCliFromLoopback(row.args);
        EXPECT_EQ(r.code, 2) << row.args.join(' ').toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(row.mentions)) << r.err.toStdString();
    }
    // No table or upload request reached the simulator, and d.par was never created.
    EXPECT_FALSE(sim.err().contains(QStringLiteral("table")));
    EXPECT_FALSE(sim.err().contains(QStringLiteral("upload")));
    EXPECT_FALSE(QFile::exists(path("d.par")));
}

// Order numbers out of sequence go only when asked for: renumbered first, or as they are.
TEST_F(TableTransfer, OrderNumbersOutOfSequenceGoWhenAskedFor) {
    QByteArray gaps = TableFile(3);
    // Changes the orders from 0, 1, 2 to 0, 5, 10. --renumber must restore 0, 1, 2, so the
    // download equals the unmodified table, while --as-is only has to be accepted.
    gaps.replace("Cmd_Order=1", "Cmd_Order=5").replace("Cmd_Order=2", "Cmd_Order=10");
    ASSERT_TRUE(WriteFile(path("gaps.par"), gaps));
    SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2", "--quiet"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    CliResult r = RunCliFromLoopback(
        {"table-upload", "127.0.0.2", "1", path("gaps.par"), "--renumber", "--fast"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = RunCliFromLoopback({"table-download", "127.0.0.2", "1", path("back.par"), "--fast"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(ReadFile(path("back.par")), TableFile(3));
    r = RunCliFromLoopback({"table-upload", "127.0.0.2", "1", path("gaps.par"), "--as-is"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("数据上传成功。\n"));
}

// A module that answers searches but nothing else: exit 3, naming what was awaited.
TEST_F(TableTransfer, SilentModuleEndsWithNoAnswer) {
    ASSERT_TRUE(WriteFile(path("good.par"), TableFile(2)));
    testing::SearchOnlyModule module({127, 0, 0, 3});
    ASSERT_TRUE(module.bound());
    const CliResult r =
        RunCliFromLoopback({"table-upload", "127.0.0.3", "1", path("good.par"), "--timeout", "1"});
    EXPECT_EQ(r.code, 3) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("第 0 行"))) << r.err.toStdString();
}

} // namespace
} // namespace tolvane
