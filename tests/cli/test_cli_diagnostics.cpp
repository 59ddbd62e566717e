// `search --format` with its flags, and `doctor`: real tolvane-cli processes against
// tolvane-sim on loopback, inside the test's own network namespace.
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/cli_process.h"
#include "support/sim_process.h"

namespace tolvane {
namespace {

using testing::CliResult;
using testing::RunCliFromLoopback;
using testing::SimProcess;

// Three modules: the first states 127.0.0.3 in its block, so two MACs claim 127.0.0.3 and the
// first's answer comes from another address than it states, and the third shares the first
// one's MAC.
class DuplicateModules : public ::testing::Test {
  protected:
    // Runs once per test, before its body. A fatal assertion here stops the test before the body
    // runs, so no search is made if the simulator never reports ready (waitReady returns an empty
    // result).
    void SetUp() override {
        sim = std::make_unique<SimProcess>(QStringList{
            "--modules", "3", "--first-ip", "127.0.0.2", "--ip-in-block", "127.0.0.3", "--mac",
            "00-00-00-00-00-01,00-00-00-00-00-02,00-00-00-00-00-01", "--quiet"});
        ASSERT_FALSE(sim->waitReady().isEmpty());
    }
    // The unique_ptr keeps the simulator process running for the whole test and ends it with the
    // fixture.
    std::unique_ptr<SimProcess> sim;
};

TEST_F(DuplicateModules, TextKeepsThreeColumnsAndAddsFlags) {
    const CliResult r = RunCliFromLoopback({"search"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.toStdString(),
              "127.0.0.3 00-00-00-00-00-01 V52 duplicate-ip duplicate-mac sender-mismatch\n"
              "127.0.0.3 00-00-00-00-00-02 V52 duplicate-ip\n"
              "127.0.0.4 00-00-00-00-00-01 V52 duplicate-mac\n");
    // One line of advice per problem, naming what clashes.
    EXPECT_TRUE(r.err.contains("duplicate-ip: 127.0.0.3")) << r.err.toStdString();
    // The duplicate-ip advice lists every MAC that claims the address, joined by ", ".
    EXPECT_TRUE(r.err.contains("00-00-00-00-00-01, 00-00-00-00-00-02")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("duplicate-mac: 00-00-00-00-00-01")) << r.err.toStdString();
    // Two modules carry duplicate-ip, but advice is given once per clashing address, not once per
    // module.
    EXPECT_EQ(r.err.count("duplicate-ip:"), 1);
}

TEST_F(DuplicateModules, CsvHasAHeaderAndTheFindingAddress) {
    const CliResult r = RunCliFromLoopback({"search", "--format", "csv"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.toStdString(),
              "ip,mac,version,local_address,netmask,flags,sender\n"
              "127.0.0.3,00-00-00-00-00-01,52,127.0.0.1,255.0.0.0,"
              "duplicate-ip;duplicate-mac;sender-mismatch,127.0.0.2\n"
              "127.0.0.3,00-00-00-00-00-02,52,127.0.0.1,255.0.0.0,duplicate-ip,127.0.0.3\n"
              "127.0.0.4,00-00-00-00-00-01,52,127.0.0.1,255.0.0.0,duplicate-mac,127.0.0.4\n");
}

TEST_F(DuplicateModules, JsonIsOneArrayOfObjectsWithFixedKeys) {
    // The "--format=json" spelling is accepted as well as "--format json".
    const CliResult r = RunCliFromLoopback({"search", "--format=json"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
    ASSERT_TRUE(doc.isArray());
    const QJsonArray modules = doc.array();
    ASSERT_EQ(modules.size(), 3);
    // QJsonObject::keys() returns keys sorted, so the list is alphabetical. Each object must hold
    // exactly these eight keys.
    for (const QJsonValue &m : modules)
        EXPECT_EQ(m.toObject().keys(), (QStringList{"dropped", "flags", "ip", "local_address",
                                                    "mac", "netmask", "sender", "version"}));
    const QJsonObject first = modules[0].toObject();
    EXPECT_EQ(first["ip"].toString(), "127.0.0.3");
    EXPECT_EQ(first["mac"].toString(), "00-00-00-00-00-01");
    EXPECT_EQ(first["version"].toInt(), 52);
    EXPECT_EQ(first["local_address"].toString(), "127.0.0.1");
    EXPECT_EQ(first["netmask"].toString(), "255.0.0.0");
    EXPECT_EQ(first["flags"].toArray(),
              (QJsonArray{"duplicate-ip", "duplicate-mac", "sender-mismatch"}));
    EXPECT_EQ(first["sender"].toString(), "127.0.0.2");
    // The -1 default makes a missing or non-numeric "dropped" fail, rather than read as 0.
    EXPECT_EQ(first["dropped"].toInt(-1), 0);
    EXPECT_EQ(modules[1].toObject()["flags"].toArray(), (QJsonArray{"duplicate-ip"}));
}

// An unknown format, --format with no value and a stray positional argument all count as bad
// input: exit code 2 and nothing on stdout.
TEST(SearchArguments, UnknownFormatOrArgumentIsBadInput) {
    for (const QStringList &args :
         {QStringList{"search", "--format", "xml"}, QStringList{"search", "--format"},
          QStringList{"search", "127.0.0.2"}}) {
        const CliResult r = RunCliFromLoopback(args);
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

// A module whose block states an address outside loopback's 127.0.0.0/8. The simulator answers
// from its loopback address, so the answer also comes from another address than it states.
class ModuleInOtherSubnet : public ::testing::Test {
  protected:
    void SetUp() override {
        sim = std::make_unique<SimProcess>(
            QStringList{"--ip-in-block", "10.77.0.9", "--mac", "00-00-00-00-00-07", "--quiet"});
        ASSERT_FALSE(sim->waitReady().isEmpty());
    }
    std::unique_ptr<SimProcess> sim;
};

TEST_F(ModuleInOtherSubnet, FlaggedWithAdvice) {
    const CliResult r = RunCliFromLoopback({"search"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.toStdString(),
              "10.77.0.9 00-00-00-00-00-07 V52 sender-mismatch other-subnet\n");
    // The other-subnet advice names the module's address and the local address/netmask it was
    // compared with.
    EXPECT_TRUE(r.err.contains("other-subnet: 模块 10.77.0.9 不在本机地址 127.0.0.1/255.0.0.0"))
        << r.err.toStdString();
}

// Searched from two loopback addresses, the module answers each search; every answer carries
// the address whose search brought it.
TEST_F(ModuleInOtherSubnet, EachAnswerCarriesTheAddressWhoseSearchFoundIt) {
    // RunCliProcess is used instead of RunCliFromLoopback so that two --from addresses can be
    // passed.
    const CliResult r = testing::RunCliProcess(
        {"--from", "127.0.0.1", "--from", "127.0.0.5", "search", "--format", "csv"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The two rows differ only in local_address, the address whose search found each answer.
    EXPECT_EQ(r.out.toStdString(),
              "ip,mac,version,local_address,netmask,flags,sender\n"
              "10.77.0.9,00-00-00-00-00-07,52,127.0.0.1,255.0.0.0,sender-mismatch;other-subnet,"
              "127.0.0.2\n"
              "10.77.0.9,00-00-00-00-00-07,52,127.0.0.5,255.0.0.0,sender-mismatch;other-subnet,"
              "127.0.0.2\n");
    // The same module twice is not a duplicate; the advice is given once.
    EXPECT_EQ(r.err.count("other-subnet:"), 1) << r.err.toStdString();
}

// /proc/self/comm holds this process's name followed by a newline, hence trimmed(). If the file
// cannot be opened the result is an empty string.
QString OwnProcessName() {
    QFile comm(QStringLiteral("/proc/self/comm"));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                                          : QString();
}

TEST(Doctor, NamesTheProcessThatHoldsTheToolPort) {
    // This test process binds the tool port itself, so doctor must name this process's pid and
    // name as the holder.
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress(QStringLiteral("127.0.0.1")), 10006))
        << holder.errorString().toStdString();
    const CliResult r = testing::RunCliProcess({"doctor"});
    // doctor exits with 1 when it reports a problem.
    EXPECT_EQ(r.code, 1) << r.out.toStdString();
    const QString expected =
        QStringLiteral("[问题] UDP 端口 10006 已被进程%1 (%2)占用（绑定在 127.0.0.1）")
            .arg(::getpid())
            .arg(OwnProcessName());
    EXPECT_TRUE(r.out.contains(expected)) << r.out.toStdString();
    // With the port taken, doctor reports that it skipped the trial search.
    EXPECT_TRUE(r.out.contains("没有试搜索")) << r.out.toStdString();
}

TEST(Doctor, ReportsAddressesPortAndLoopbackSearch) {
    {
        // Against nothing: the search works and says that no module answered.
        const CliResult r = testing::RunCliProcess({"doctor"});
        EXPECT_TRUE(r.out.contains("[正常] 本机地址 lo 127.0.0.1 子网掩码 255.0.0.0"))
            << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("[正常] UDP 端口 10006 空闲")) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("没有模块应答")) << r.out.toStdString();
        // Either wording is accepted, because the Qt platform plugin line depends on the
        // environment the test runs in.
        EXPECT_TRUE(r.out.contains("Qt 平台插件") || r.out.contains("可用插件"))
            << r.out.toStdString();
    }
    // The simulator starts only after the first doctor run, so that run finds no module.
    SimProcess sim({"--modules", "2", "--quiet"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    const CliResult r = testing::RunCliProcess({"doctor"});
    EXPECT_TRUE(r.out.contains("[正常] 从 127.0.0.1 搜索可用，找到 2 个模块"))
        << r.out.toStdString();
}

// Findings that come from the user's settings and environment, each with its own doctor run.
TEST(Doctor, SettingsAndEnvironmentFindings) {
    // A temporary XDG_CONFIG_HOME keeps the user's real settings out of the test. The upload
    // password file then sits at Tolvane/upgrade.conf under it.
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // TOLVANE_SERIAL_PORTS is removed so the first two runs report no serial-port problem.
    env.remove("TOLVANE_SERIAL_PORTS");
    const QString passwordFile = config.filePath("Tolvane/upgrade.conf");

    CliResult r = testing::RunCliProcess({"doctor"}, {}, env);
    EXPECT_TRUE(r.out.contains(QStringLiteral("[提示] 上传密码未设置（%1）").arg(passwordFile)))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("[正常] Qt 平台插件 offscreen")) << r.out.toStdString();

    // Sets the password through stdin. The next doctor run then expects the file to exist with
    // permissions 0600.
    ASSERT_EQ(testing::RunCliProcess({"flash-password", "--password-stdin"}, "secret\n", env).code,
              0);
    r = testing::RunCliProcess({"doctor"}, {}, env);
    EXPECT_TRUE(
        r.out.contains(QStringLiteral("[正常] 上传密码已设置（%1，权限 0600）").arg(passwordFile)))
        << r.out.toStdString();

    // Making the file 0644 lets other users read it, a problem doctor must report. The plugin name
    // and the serial path are chosen so that neither exists.
    ASSERT_EQ(::chmod(QFile::encodeName(passwordFile).constData(), 0644), 0);
    env.insert("QT_QPA_PLATFORM", "nosuchplugin");
    env.insert("TOLVANE_SERIAL_PORTS", config.filePath("ttyGone"));
    r = testing::RunCliProcess({"doctor"}, {}, env);
    // Three problems are planted here, so the exit code must be 1.
    EXPECT_EQ(r.code, 1);
    for (const QString &expected :
         {QStringLiteral(
              "[问题] 上传密码已设置，但文件 %1 的权限是 0644，别的用户也能读 —— chmod 600 %1")
              .arg(passwordFile),
          QStringLiteral("[问题] QT_QPA_PLATFORM=nosuchplugin，但没有这个插件"),
          QStringLiteral("[问题] 串口 %1 不存在").arg(config.filePath("ttyGone"))})
        EXPECT_TRUE(r.out.contains(expected)) << expected.toStdString() << "\n"
                                              << r.out.toStdString();
}

// Modules found from 127.0.0.1 that share an IP or a MAC are problems with the search's advice;
// a process that holds the tool port on two addresses is named once.
TEST(Doctor, FlagsSharedAddressesAndNamesAHolderOnce) {
    {
        // Same three modules as the DuplicateModules fixture, but here doctor's own search must
        // flag both clashes.
        SimProcess sim({"--modules", "3", "--first-ip", "127.0.0.2", "--ip-in-block", "127.0.0.3",
                        "--mac", "00-00-00-00-00-01,00-00-00-00-00-02,00-00-00-00-00-01"});
        ASSERT_FALSE(sim.waitReady().isEmpty());
        const CliResult r = testing::RunCliProcess({"doctor"});
        EXPECT_EQ(r.code, 1) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("[问题] 搜索发现 duplicate-ip —— 127.0.0.3 由多个模块报告"))
            << r.out.toStdString();
        EXPECT_TRUE(
            r.out.contains("[问题] 搜索发现 duplicate-mac —— 00-00-00-00-00-01 由多个模块报告"))
            << r.out.toStdString();
    }
    // Both sockets belong to this process, on port 10006 at two loopback addresses.
    QUdpSocket first, second;
    ASSERT_TRUE(first.bind(QHostAddress(QStringLiteral("127.0.0.1")), 10006));
    ASSERT_TRUE(second.bind(QHostAddress(QStringLiteral("127.0.0.2")), 10006));
    const CliResult r = testing::RunCliProcess({"doctor"});
    // The trailing space stops a longer pid that begins with this one from matching. A count of 1
    // means the holder is named once for both addresses.
    EXPECT_EQ(r.out.count(QStringLiteral("已被进程%1 ").arg(::getpid())), 1) << r.out.toStdString();
    // Both orders are accepted, because the test does not fix the order in which doctor lists the
    // bound addresses.
    EXPECT_TRUE(r.out.contains("（绑定在 127.0.0.1、127.0.0.2）") ||
                r.out.contains("（绑定在 127.0.0.2、127.0.0.1）"))
        << r.out.toStdString();
}

} // namespace
} // namespace tolvane
