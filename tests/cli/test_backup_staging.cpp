// A backup's folders and plan go into DIR together or not at all, in-process on real files.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

#include "cli/backup_folder.h"
#include "cli/backup_staging.h"
#include "settings/parameter_view.h"
#include "support/files.h"

namespace tolvane::cli {
namespace {

// Every entry under `root` (hidden ones too, links not followed) with its bytes.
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

class Staging : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(QDir(dir.path()).mkpath("00-00-00-22-36-78"));
        ASSERT_TRUE(
            testing::WriteFile(dir.filePath("00-00-00-22-36-78/settings.Par"), "[Net]\nold=1\n"));
        ASSERT_TRUE(testing::WriteFile(dir.filePath("plan.csv"), "the older plan\n"));
    }
    // Stages a module of the given MAC without rows: a settings file only.
    void Stage(BackupStaging &staging, const std::string &mac) {
        ModuleBackup backup;
        backup.mac = mac;
        ClearParameterView(backup.fields);
        backup.fields.ports[0].edtCmd_Count = backup.fields.ports[1].edtCmd_Count = "0";
        staging.add(mac, StageModuleBackup(folder(), backup));
    }
    std::string folder() const { return dir.path().toStdString(); }
    QTemporaryDir dir;
};

TEST_F(Staging, CommitPutsEveryFolderInPlaceWithAPlanThatNamesThem) {
    {
        BackupStaging staging(folder());
        ASSERT_FALSE(staging.lock());
        ASSERT_FALSE(staging.reservePlanSpace(2));
        Stage(staging, "00-00-00-22-36-78");
        Stage(staging, "00-00-00-22-36-79");
        staging.commit();
    }
    EXPECT_EQ(testing::ReadFile(dir.filePath("plan.csv")),
              QByteArray("mac,params,set,table1,table2\n"
                         "00-00-00-22-36-78,00-00-00-22-36-78/settings.Par,"
                         "edtCmd_Count1=0;edtCmd_Count2=0,,\n"
                         "00-00-00-22-36-79,00-00-00-22-36-79/settings.Par,"
                         "edtCmd_Count1=0;edtCmd_Count2=0,,\n"));
    const auto tree = Tree(dir.path());
    QStringList names;
    for (const auto &[name, bytes] : tree)
        names << name;
    EXPECT_EQ(names,
              (QStringList{"00-00-00-22-36-78/", "00-00-00-22-36-78/settings.Par",
                           "00-00-00-22-36-79/", "00-00-00-22-36-79/settings.Par", "plan.csv"}));
    EXPECT_NE(tree.at("00-00-00-22-36-78/settings.Par"), QByteArray("[Net]\nold=1\n"));
}

// A place that stopped being a backup folder while the modules were read (here a link put there
// meanwhile): nothing is moved, the older folders and plan stay, and nothing staged is left.
TEST_F(Staging, CommitThatCannotReplaceOneFolderChangesNothing) {
    ASSERT_TRUE(QDir(dir.path()).mkpath("elsewhere"));
    {
        BackupStaging staging(folder());
        ASSERT_FALSE(staging.lock());
        Stage(staging, "00-00-00-22-36-78");
        Stage(staging, "00-00-00-22-36-79");
        ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), dir.filePath("00-00-00-22-36-79")));
        const auto before = Tree(dir.path());
        try {
            staging.commit();
            ADD_FAILURE() << "committed over a link";
        } catch (const Failure &e) {
            EXPECT_NE(std::string(e.what()).find("是一个符号链接"), std::string::npos) << e.what();
        }
        EXPECT_EQ(Tree(dir.path()), before);
    }
    QStringList names;
    for (const auto &[name, bytes] : Tree(dir.path()))
        names << name;
    EXPECT_EQ(names, (QStringList{"00-00-00-22-36-78/", "00-00-00-22-36-78/settings.Par",
                                  "00-00-00-22-36-79", "elsewhere/", "plan.csv"}));
    EXPECT_EQ(testing::ReadFile(dir.filePath("plan.csv")), QByteArray("the older plan\n"));
}

} // namespace
} // namespace tolvane::cli
