// Targets and outputs tolvane-cli refuses before it sends anything: an address that modules
// with different MACs answer for, a subnet's network or broadcast address, a parameter file
// lacking sections, and outputs that are no regular file or new name.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/cli_process.h"
#include "support/files.h"
#include "support/sim_process.h"

namespace tolvane {
namespace {

using testing::CliResult;
using testing::RunCliFromLoopback;
using testing::SimProcess;
using testing::WriteFile;

// A valid one-row command table in the parameter-file layout, so that each refusal in this file
// comes from the target or the output and never from the table itself.
const QByteArray kOneRowTable =
    "[0]\nCmd_Order=0\nReg_Name=a\nSlave_Address=1\nReg_Address=5\nReg_Type=只读\n";

// A second module whose block claims 127.0.0.3, the address of the real one: what a forged
// search reply looks like to the tool.
TEST(CliSafeTargets, AddressClaimedByTwoMacsIsRefusedNamingBoth) {
    SimProcess sim({"--modules", "3", "--first-ip", "127.0.0.2", "--ip-in-block", "127.0.0.3",
                    "--mac", "DE-AD-BE-EF-00-01,00-00-00-22-36-79,00-00-00-22-36-80"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    QTemporaryDir dir;
    const QString table = dir.filePath("t.par");
    ASSERT_TRUE(WriteFile(table, kOneRowTable));
    // Every command that takes a module address. Viewing, writing, rebooting, resetting and both
    // table directions must all stop at the same address check.
    const QStringList commands[] = {
        {"show", "127.0.0.3"},
        {"write", "127.0.0.3", "--set", "edtLocal_Port1=4321"},
        {"reboot", "127.0.0.3"},
        {"factory-reset", "127.0.0.3", "--yes"},
        {"save-params", "127.0.0.3", dir.filePath("saved.ini")},
        {"table-upload", "127.0.0.3", "1", table},
        {"table-download", "127.0.0.3", "1", dir.filePath("down.par")},
    };
    for (const QStringList &args : commands) {
        const CliResult r = RunCliFromLoopback(args);
        // Exit 2 is bad input. The joined arguments in the message show which command broke the
        // expectation.
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("DE-AD-BE-EF-00-01")) &&
                    r.err.contains(QStringLiteral("00-00-00-22-36-79")))
            << r.err.toStdString();
    }
    // save-params must not leave even an empty file behind, so the refusal comes before the output
    // is opened.
    EXPECT_FALSE(QFile::exists(dir.filePath("saved.ini")));
    const QString log = sim.err();
    // The simulator logs each request it receives on stderr. None of these words may appear, so no
    // write, reboot, reset, table or read request got past the conflict check.
    for (const char *sent : {"write accepted", "reboot", "factory reset", "table", "read"})
        EXPECT_FALSE(log.contains(QString::fromLatin1(sent))) << sent << log.toStdString();
    // A module whose address no other claims is still served.
    EXPECT_EQ(RunCliFromLoopback({"show", "127.0.0.4"}).code, 0);
}

TEST(CliSafeTargets, NetworkAndBroadcastAddressesAreRefusedBeforeASearch) {
    SimProcess sim({"--modules", "1"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    for (const char *target : {"127.255.255.255", "127.0.0.0", "255.255.255.255"}) {
        const CliResult r = RunCliFromLoopback({"reboot", target});
        EXPECT_EQ(r.code, 2) << target << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(target))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("广播地址"))) << r.err.toStdString();
    }
    QTemporaryDir dir;
    ASSERT_TRUE(WriteFile(dir.filePath("plan.csv"), "ip,reboot\n127.0.0.2,yes\n127.0.0.0,yes\n"));
    const CliResult r = RunCliFromLoopback({"fleet", dir.filePath("plan.csv")});
    EXPECT_EQ(r.code, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("计划第 3 行，列 ip"))) << r.err.toStdString();
    // No search reached the simulator, for either the single reboots or the fleet plan.
    EXPECT_FALSE(sim.err().contains(QStringLiteral("search"))) << sim.err().toStdString();
}

TEST(CliSafeTargets, ModuleAddressInTheSocketLayersMappedFormIsBadInputBeforeASearch) {
    SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    QTemporaryDir dir;
    // The IPv4-mapped IPv6 spelling of a real module's address. It is refused whether given as a
    // single target or after backup's folder argument, and the error echoes it verbatim.
    for (const QStringList &args : {QStringList{"show", "::ffff:127.0.0.2"},
                                    QStringList{"backup", dir.path(), "::ffff:127.0.0.2"}}) {
        const CliResult r = RunCliFromLoopback(args);
        EXPECT_EQ(r.code, 2) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("::ffff:127.0.0.2"))) << r.err.toStdString();
    }
    EXPECT_FALSE(sim.err().contains(QStringLiteral("search"))) << sim.err().toStdString();
}

TEST(CliSafeTargets, ParameterFileLackingSectionsNeedsAllowDefaults) {
    SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    QTemporaryDir dir;
    const QString params = dir.filePath("port1-only.par");
    // Only [PORT1] is present. The refusal must list the missing [Net] and [PORT2] in that order
    // and point to --allow-defaults.
    ASSERT_TRUE(WriteFile(params, "[PORT1]\nBaudRate=2400\n"));
    const CliResult refused = RunCliFromLoopback({"write", "127.0.0.2", "--params", params});
    EXPECT_EQ(refused.code, 2) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(QStringLiteral("[Net]、[PORT2]")))
        << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(QStringLiteral("--allow-defaults")));
    EXPECT_FALSE(sim.err().contains(QStringLiteral("search"))) << sim.err().toStdString();

    const CliResult allowed =
        RunCliFromLoopback({"write", "127.0.0.2", "--params", params, "--allow-defaults"});
    EXPECT_EQ(allowed.code, 0) << allowed.err.toStdString();
    // waitLog waits for the line to appear, because the simulator may log the accepted write after
    // the CLI has already exited.
    EXPECT_TRUE(sim.waitLog(QStringLiteral("write accepted")));
}

// Every command that writes a file refuses a FIFO (which would block forever), a folder or a
// device at once, and a missing folder, before any search: exit 1, as for any output that
// cannot be written.
TEST(CliSafeTargets, OutputsThatAreNoFileAreRefusedAtOnce) {
    SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    // A named pipe that no one reads. Opening it for writing would block, so it has to be refused
    // by its file type.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString table = dir.filePath("t.par");
    ASSERT_TRUE(WriteFile(table, kOneRowTable));
    const QString csv = dir.filePath("t.csv");
    // A valid one-row CSV, so that table-import fails only on its output.
    ASSERT_TRUE(WriteFile(csv, "order,name,slave,register,type\n,a,1,2,\n"));
    const QString missing = dir.filePath("no-such-folder/out");
    // Each unusable output, paired with the text its refusal must contain: a FIFO, an existing
    // folder, a character device, and a path whose parent folder does not exist.
    const struct {
        QString output;
        const char *mentions;
    } outputs[] = {{fifo, "命名管道（FIFO）"},
                   {dir.path(), "是文件夹"},
                   {"/dev/null", "是设备"},
                   {missing, "不存在"}};
    for (const auto &o : outputs) {
        // Five writers: two need the module, two work offline, and --trace names its capture file
        // before the command. All must exit 1, the code for an unwritable output rather than 2 for
        // bad arguments.
        const QStringList commands[] = {
            {"save-params", "127.0.0.2", o.output}, {"table-download", "127.0.0.2", "1", o.output},
            {"table-export", table, o.output},      {"table-import", csv, o.output},
            {"--trace", o.output, "search"},
        };
        for (const QStringList &args : commands) {
            const CliResult r = RunCliFromLoopback(args);
            EXPECT_EQ(r.code, 1) << args.join(' ').toStdString() << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QString::fromUtf8(o.mentions)))
                << args.join(' ').toStdString() << r.err.toStdString();
        }
    }
    // Even the commands that need the module are refused before they search.
    EXPECT_FALSE(sim.err().contains(QStringLiteral("search"))) << sim.err().toStdString();
}

// No simulator is started, so the refusal must come from argument checking alone. A timeout of
// 1000000000 is out of range, and the error must name 86400 as the limit.
TEST(CliSafeTargets, TimeoutOutOfRangeNamesTheRange) {
    QTemporaryDir dir;
    const QString table = dir.filePath("t.par");
    ASSERT_TRUE(WriteFile(table, kOneRowTable));
    const CliResult r =
        RunCliFromLoopback({"table-upload", "127.0.0.2", "1", table, "--timeout", "1000000000"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("86400"))) << r.err.toStdString();
}

} // namespace
} // namespace tolvane
