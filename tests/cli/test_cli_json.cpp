// --format json of show, write --dry-run, diff, fleet and backup: the keys scripts and the
// Ansible modules read, against tolvane-sim in the test's own network namespace.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/cli_process.h"
#include "support/command_table_file.h"
#include "support/files.h"
#include "support/sim_process.h"

namespace tolvane {
namespace {

using testing::CliResult;
using testing::RunCliFromLoopback;
using testing::SimProcess;

class Json : public ::testing::Test {
  protected:
    // An ASSERT that fails in SetUp makes gtest skip the test body, so no test runs against a
    // simulator that never reported ready, which is what an empty waitReady() result means here.
    void SetUp() override { ASSERT_FALSE(sim.waitReady().isEmpty()); }
    // Every file a test writes resolves inside the fixture's own temporary directory, so tests
    // cannot see each other's plans or tables.
    QString path(const QString &name) const { return dir.filePath(name); }
    void Write(const QString &name, const QByteArray &text) {
        // This ASSERT returns only from Write itself, not from the calling test: a failed write
        // marks the test failed, but the caller goes on to its next line.
        ASSERT_TRUE(testing::WriteFile(path(name), text)) << name.toStdString();
    }
    // Runs the CLI and reads its standard output as one JSON object.
    QJsonObject Run(const QStringList &args, int expectedCode = 0) {
        // EXPECT rather than ASSERT, so a wrong exit code still lets the test check the JSON it
        // printed.
        const CliResult r = RunCliFromLoopback(args);
        EXPECT_EQ(r.code, expectedCode) << r.err.toStdString();
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
        // If the output is not a JSON object, object() is empty and every later key reads as an
        // empty string, 0 or false, so the checks fail rather than crash.
        return doc.object();
    }
    // dir must stay declared before sim: members are built in declaration order, so the lambda in
    // sim's initializer can write into dir; dir is also destroyed after sim.
    QTemporaryDir dir;
    // Two modules, 00-00-00-22-36-78 at 127.0.0.2 and 00-00-00-22-36-79 at 127.0.0.3, with a
    // 3-row table on port 1.
    SimProcess sim{{"--modules", "2", "--first-ip", "127.0.0.2", "--table",
                    "1=" +
                        [this] {
                            // Runs while sim is being constructed, so t3.par exists before the
                            // simulator starts and reads its "--table 1=PATH" option.
                            Write("t3.par", testing::CommandTableFile({.rows = 3}));
                            return path("t3.par");
                        }(),
                    "--quiet"}};
};

TEST_F(Json, ShowGivesEveryFieldByName) {
    const QJsonObject o = Run({"show", "127.0.0.2", "--format", "json"});
    EXPECT_EQ(o["ip"].toString(), "127.0.0.2");
    EXPECT_EQ(o["mac"].toString(), "00-00-00-22-36-78");
    EXPECT_EQ(o["version"].toInt(), 52);
    const QJsonObject fields = o["fields"].toObject();
    EXPECT_EQ(fields["edtModule_IP"].toString(), "127.0.0.2");
    // Field values come back as strings even when numeric; 3 matches the 3-row table the fixture
    // loads on port 1.
    EXPECT_EQ(fields["edtCmd_Count1"].toString(), "3");
    EXPECT_TRUE(fields.contains("edtLocal_Port2"));
}

TEST_F(Json, WriteDryRunListsChangesAndSendsNothing) {
    const QJsonObject o = Run(
        {"write", "127.0.0.2", "--set", "edtLocal_Port1=4321", "--dry-run", "--format", "json"});
    EXPECT_EQ(o["command"].toString(), "write");
    EXPECT_TRUE(o["dry_run"].toBool());
    EXPECT_FALSE(o["sent"].toBool());
    const QJsonArray settings = o["settings"].toArray();
    ASSERT_EQ(settings.size(), 1);
    EXPECT_EQ(settings[0].toObject()["name"].toString(), "edtLocal_Port1");
    EXPECT_EQ(settings[0].toObject()["new"].toString(), "4321");
    // A show after the dry run still returns the value the dry run reported as "old", so the dry
    // run left the module unchanged.
    EXPECT_EQ(Run({"show", "127.0.0.2", "--format", "json"})["fields"]
                  .toObject()["edtLocal_Port1"]
                  .toString(),
              settings[0].toObject()["old"].toString());
    // Without --dry-run JSON has nothing to say yet: refused before anything is sent.
    EXPECT_EQ(RunCliFromLoopback(
                  {"write", "127.0.0.2", "--set", "edtLocal_Port1=4321", "--format", "json"})
                  .code,
              2);
}

TEST_F(Json, FleetSaysPerModuleWhatChangedThenThatNothingDid) {
    // Row 78 asks for 4321 and row 79 for 1002. Both modules start at 1002 (see the "old" check
    // below), so 79 is unchanged. 00-00-00-22-36-99 is not simulated.
    Write("plan.csv", "mac,set\n00-00-00-22-36-78,edtLocal_Port1=4321\n"
                      "00-00-00-22-36-79,edtLocal_Port1=1002\n00-00-00-22-36-99,edtSlot1=1\n");
    // Sorting the "mac outcome" strings lets the checks ignore the order in which modules appear
    // in the JSON.
    const auto outcomes = [](const QJsonObject &o) {
        QStringList list;
        for (const QJsonValue &m : o["modules"].toArray())
            list << m.toObject()["mac"].toString() + ' ' + m.toObject()["outcome"].toString();
        list.sort();
        return list;
    };
    const QJsonObject preview =
        Run({"fleet", path("plan.csv"), "--dry-run", "--skip-missing", "--format", "json"}, 4);
    EXPECT_TRUE(preview["dry_run"].toBool());
    EXPECT_EQ(preview["exit_code"].toInt(), 4);
    EXPECT_EQ(outcomes(preview),
              QStringList({"00-00-00-22-36-78 would-change", "00-00-00-22-36-79 unchanged",
                           "00-00-00-22-36-99 missing"}));
    const QJsonObject applied =
        Run({"fleet", path("plan.csv"), "--skip-missing", "--fast", "--format", "json"}, 4);
    EXPECT_FALSE(applied["dry_run"].toBool());
    EXPECT_EQ(outcomes(applied),
              QStringList({"00-00-00-22-36-78 changed", "00-00-00-22-36-79 unchanged",
                           "00-00-00-22-36-99 missing"}));
    for (const QJsonValue &m : applied["modules"].toArray())
        if (m.toObject()["outcome"].toString() == "changed") {
            const QJsonObject change = m.toObject()["settings"].toArray()[0].toObject();
            EXPECT_EQ(change["name"].toString(), "edtLocal_Port1");
            EXPECT_EQ(change["old"].toString(), "1002");
            EXPECT_EQ(change["new"].toString(), "4321");
            EXPECT_EQ(m.toObject()["line"].toInt(), 2);
        }
    EXPECT_EQ(applied["summary"].toObject()["changed"].toInt(), 1);
    // A third run of the same plan finds 78 already at 4321, so nothing changes.
    const QJsonObject again =
        Run({"fleet", path("plan.csv"), "--skip-missing", "--fast", "--format", "json"}, 4);
    EXPECT_EQ(outcomes(again),
              QStringList({"00-00-00-22-36-78 unchanged", "00-00-00-22-36-79 unchanged",
                           "00-00-00-22-36-99 missing"}));
}

TEST_F(Json, FleetNamesTheRowsOfATableThatDiffers) {
    // The module's rows 0-2 against a table whose row 1 reads register 4099 instead of 4007.
    QByteArray table = testing::CommandTableFile({.rows = 3});
    Write("other.par", table);
    // Diffing the simulator's own table against an identical copy gives zero differences, so the
    // single difference expected later comes only from the edit.
    const QJsonObject now = Run({"diff", path("t3.par"), path("other.par"), "--format", "json"});
    EXPECT_EQ(now["differences"].toArray().size(), 0);
    // replace() changes every occurrence, so expecting one differing row relies on this exact line
    // appearing in just one row of the generated table.
    table.replace("Reg_Address=4007\n", "Reg_Address=4099\n");
    Write("other.par", table);
    Write("plan.csv", "mac,table1\n00-00-00-22-36-78," + path("other.par").toUtf8() + "\n");
    // Only module 78 is planned and it exists, so the default exit code 0 is expected without
    // --skip-missing.
    const QJsonObject o = Run({"fleet", path("plan.csv"), "--dry-run", "--format", "json"});
    const QJsonObject module = o["modules"].toArray()[0].toObject();
    EXPECT_EQ(module["outcome"].toString(), "would-change");
    const QJsonObject t = module["tables"].toArray()[0].toObject();
    EXPECT_EQ(t["port"].toInt(), 1);
    // rows_now is checked as the string "3" and rows_after as the integer 3; the test pins both
    // JSON types.
    EXPECT_EQ(t["rows_now"].toString(), "3");
    EXPECT_EQ(t["rows_after"].toInt(), 3);
    EXPECT_EQ(t["differences"].toArray().size(), 1) << QJsonDocument(t).toJson().toStdString();
}

TEST_F(Json, BackupSaysWhichModulesWereSaved) {
    // No modules are named after the folder, so every module found is backed up.
    const QJsonObject o = Run({"backup", path("bk"), "--fast", "--format", "json"});
    EXPECT_EQ(o["command"].toString(), "backup");
    QStringList saved;
    for (const QJsonValue &m : o["modules"].toArray())
        saved << m.toObject()["mac"].toString() + ' ' + m.toObject()["ip"].toString() + ' ' +
                     m.toObject()["outcome"].toString();
    // The list is not sorted, so this also requires module 78 to be reported before 79.
    EXPECT_EQ(saved, QStringList({"00-00-00-22-36-78 127.0.0.2 saved",
                                  "00-00-00-22-36-79 127.0.0.3 saved"}));
}

} // namespace
} // namespace tolvane
