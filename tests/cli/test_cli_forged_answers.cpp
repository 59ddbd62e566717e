// One truth per module: a host beside the simulator that answers every search first with an
// edited copy of the module's block is flagged by search and refused by the commands that
// would use its values, until the user names the sender to believe; repeats and the module
// variants the tool already serves stay fine; a search that had to drop answers says so.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/cli_process.h"
#include "support/command_table_file.h"
#include "support/files.h"
#include "support/forging_peer.h"
#include "support/sim_process.h"

namespace tolvane {
namespace {

using testing::CliResult;
using testing::RunCliFromLoopback;
using testing::SimProcess;

const QHostAddress kModule(QStringLiteral("127.0.0.2"));
const QHostAddress kForger(QStringLiteral("127.0.0.9"));

// The module's copy with gateway 10.1.1.254 (bytes 16-19), port 1's target 10.6.6.6 (bytes
// 70-73 of a version 52 block) and port 1's command count 2 (byte 181).
void Forge(QByteArray &block) {
    const char gateway[] = {10, 1, 1, char(254)};
    const char target[] = {10, 6, 6, 6};
    block.replace(16, 4, gateway, 4);
    block.replace(70, 4, target, 4);
    block[181] = 2;
}

QStringList Lines(const QString &text) {
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The module at 127.0.0.2 (version 52) holds a four-row table on port 1 and answers 25 ms late;
// the forger at 127.0.0.9 answers first.
class ForgedAnswer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(
            testing::WriteFile(dir.filePath("four.par"), testing::CommandTableFile({.rows = 4})));
        sim = std::make_unique<SimProcess>(QStringList{"--modules", "1", "--first-ip", "127.0.0.2",
                                                       "--delay-ms", "25", "--table",
                                                       "1=" + dir.filePath("four.par")});
        ASSERT_FALSE(sim->waitReady().isEmpty());
        forger = std::make_unique<testing::ForgingPeer>(kForger, kModule, Forge);
        ASSERT_TRUE(forger->ready());
    }
    // What the module reports when only its own answer counts.
    QStringList ShowModule() {
        const CliResult r = RunCliFromLoopback({"--sender", "127.0.0.2", "show", "127.0.0.2"});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return Lines(r.out);
    }
    QTemporaryDir dir;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<testing::ForgingPeer> forger;
};

TEST_F(ForgedAnswer, SearchFlagsBothAnswersAndNamesTheSenders) {
    const CliResult r = RunCliFromLoopback({"search", "--format", "csv"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QStringList rows = Lines(r.out);
    ASSERT_EQ(rows.size(), 3) << r.out.toStdString();
    EXPECT_EQ(rows.takeFirst().toStdString(), "ip,mac,version,local_address,netmask,flags,sender");
    rows.sort();
    EXPECT_EQ(rows.join('\n').toStdString(),
              "127.0.0.2,00-00-00-22-36-78,52,127.0.0.1,255.0.0.0,conflicting-answers,127.0.0.2\n"
              "127.0.0.2,00-00-00-22-36-78,52,127.0.0.1,255.0.0.0,"
              "conflicting-answers;sender-mismatch,127.0.0.9");
    EXPECT_TRUE(r.err.contains("conflicting-answers: 127.0.0.2 的应答互不相同（来源 127.0.0.2, "
                               "127.0.0.9）"))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("sender-mismatch: 声称是 127.0.0.2 的应答来自 127.0.0.9"))
        << r.err.toStdString();

    // The text format keeps its three columns and adds the flags.
    const CliResult text = RunCliFromLoopback({"search"});
    QStringList lines = Lines(text.out);
    lines.sort();
    EXPECT_EQ(lines.join('\n').toStdString(),
              "127.0.0.2 00-00-00-22-36-78 V52 conflicting-answers\n"
              "127.0.0.2 00-00-00-22-36-78 V52 conflicting-answers sender-mismatch");
}

// show, write, backup and fleet refuse the module (exit 2) and send nothing; the module keeps
// its block and table.
TEST_F(ForgedAnswer, CommandsRefuseTheModuleAndSendNothing) {
    ASSERT_TRUE(
        testing::WriteFile(dir.filePath("plan.csv"), "ip,set\n127.0.0.2,edtLocal_Port1=1234\n"));
    const QStringList commands[] = {
        {"show", "127.0.0.2"},
        {"write", "127.0.0.2", "--set", "edtLocal_Port1=1234"},
        {"backup", dir.filePath("backup"), "127.0.0.2"},
        {"backup", dir.filePath("backup-all")},
        {"fleet", dir.filePath("plan.csv")},
    };
    for (const QStringList &args : commands) {
        const CliResult r = RunCliFromLoopback(args);
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("127.0.0.9") && r.err.contains("--sender"))
            << args.join(' ').toStdString() << "\n"
            << r.err.toStdString();
        // Nothing of the forged block is shown or saved.
        EXPECT_FALSE(r.out.contains("10.1.1.254") || r.out.contains("10.6.6.6"))
            << r.out.toStdString();
    }
    EXPECT_FALSE(QDir(dir.filePath("backup/00-00-00-22-36-78")).exists());
    EXPECT_FALSE(QDir(dir.filePath("backup-all/00-00-00-22-36-78")).exists());
    const QString log = sim->err();
    for (const char *sent : {"write accepted", "table"})
        EXPECT_FALSE(log.contains(QString::fromLatin1(sent))) << sent << log.toStdString();

    const QStringList shown = ShowModule();
    for (const char *unchanged : {"edtModule_GateWay=127.0.0.1", "edtDesc_IP1=192.168.0.100",
                                  "edtLocal_Port1=1002", "edtCmd_Count1=4"})
        EXPECT_TRUE(shown.contains(QString::fromLatin1(unchanged)))
            << unchanged << "\n"
            << shown.join('\n').toStdString();
}

// Having looked, the user names the module's own address: its answer alone counts, the write
// carries the module's own values, and the backup reads its four rows.
TEST_F(ForgedAnswer, TheNamedSenderIsBelieved) {
    const QStringList before = ShowModule();
    const CliResult write = RunCliFromLoopback(
        {"--sender", "127.0.0.2", "write", "127.0.0.2", "--set", "edtLocal_Port1=1234"});
    ASSERT_EQ(write.code, 0) << write.err.toStdString();
    ASSERT_TRUE(sim->waitLog(QStringLiteral("write accepted")));

    // Only the port changed: gateway, target and count are the module's own.
    QString expected = before.join('\n');
    expected.replace(QStringLiteral("edtLocal_Port1=1002"), QStringLiteral("edtLocal_Port1=1234"));
    EXPECT_EQ(ShowModule().join('\n').toStdString(), expected.toStdString());
    EXPECT_TRUE(before.contains(QStringLiteral("edtModule_GateWay=127.0.0.1")));

    const CliResult backup =
        RunCliFromLoopback({"--sender", "127.0.0.2", "backup", dir.filePath("b"), "--fast"});
    ASSERT_EQ(backup.code, 0) << backup.err.toStdString();
    EXPECT_EQ(testing::ReadFile(dir.filePath("b/00-00-00-22-36-78/table1.par")).count("["), 4);

    // A sender that sent nothing is a mistake, not a pass.
    const CliResult silent = RunCliFromLoopback({"--sender", "127.0.0.7", "show", "127.0.0.2"});
    EXPECT_EQ(silent.code, 2);
    EXPECT_TRUE(silent.err.contains("没有来自 127.0.0.7 的应答")) << silent.err.toStdString();
}

// What the tool already serves stays unflagged and is shown: a module answering twice with the
// same block, from another source port, or to searches from two local addresses (its answers
// then differ in the address of the asker only).
TEST(OneTruth, RepeatsAndModuleVariantsAreNotInDoubt) {
    const struct {
        const char *name;
        QStringList simArgs, from;
        int answers;
    } cases[] = {
        {"repeat", {"--duplicate", "1"}, {"127.0.0.1"}, 2},
        {"reply port", {"--reply-port", "0"}, {"127.0.0.1"}, 1},
        {"two local addresses", {}, {"127.0.0.1", "127.0.0.5"}, 2},
    };
    for (const auto &c : cases) {
        SimProcess sim(QStringList{"--modules", "2", "--first-ip", "127.0.0.2"} + c.simArgs);
        ASSERT_FALSE(sim.waitReady().isEmpty()) << c.name;
        QStringList from;
        for (const QString &address : c.from)
            from << "--from" << address;
        const CliResult search = testing::RunCliProcess(from + QStringList{"search"});
        EXPECT_EQ(search.code, 0) << c.name;
        const QStringList lines = Lines(search.out);
        EXPECT_EQ(lines.size(), 2 * c.answers) << c.name << "\n" << search.out.toStdString();
        for (const QString &line : lines)
            EXPECT_EQ(line.count(' '), 2) << c.name << ": " << line.toStdString(); // no flag
        const CliResult show = testing::RunCliProcess(from + QStringList{"show", "127.0.0.3"});
        EXPECT_EQ(show.code, 0) << c.name << "\n" << show.err.toStdString();
    }
}

// A flood past the endpoint's queue: the search says how many answers it dropped, on stderr and
// in the JSON, and what to do.
TEST(OneTruth, DroppedAnswersAreCountedAndReported) {
    QByteArray block(210, 0);
    block[7] = 1;                                               // MAC 00-00-00-00-00-01
    block[8] = 127, block[9] = 0, block[10] = 0, block[11] = 1; // Ip 127.0.0.1, its sender
    block[128] = 52;
    constexpr int kFlood = 20000;
    testing::FloodingPeer peer(QHostAddress(QStringLiteral("127.0.0.1")), block, kFlood);
    ASSERT_TRUE(peer.ready());
    const CliResult r = RunCliFromLoopback({"search", "--format", "json"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    ASSERT_EQ(peer.searches(), 1);
    const QJsonArray answers = QJsonDocument::fromJson(r.out.toUtf8()).array();
    ASSERT_FALSE(answers.isEmpty());
    const int dropped = answers[0].toObject()["dropped"].toInt();
    EXPECT_GT(dropped, 0);
    EXPECT_LE(answers.size() + dropped, peer.sent());
    for (const QJsonValue &answer : answers) {
        EXPECT_EQ(answer.toObject()["dropped"].toInt(), dropped);
        EXPECT_EQ(answer.toObject()["sender"].toString(), "127.0.0.1");
        EXPECT_TRUE(answer.toObject()["flags"].toArray().isEmpty());
    }
    EXPECT_TRUE(r.err.contains(QStringLiteral("dropped: 有 %1 个应答").arg(dropped)))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("--from")) << r.err.toStdString();
}

} // namespace
} // namespace tolvane
