// The read-back password store: what lands in the settings file, and how it is checked.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/flash_password.h"

using namespace tolvane;

namespace {

// Each test has its own temporary folder, and file() is where the store's settings file lands
// inside it.
class FlashPassword : public ::testing::Test {
  protected:
    QString file() const { return dir.path() + QStringLiteral("/Tolvane/upgrade.conf"); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(FlashPassword, DefaultFileFollowsXdgConfigHome) {
    // The variable is saved here and restored at the end, so the other tests keep the process's
    // environment.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    const FlashPasswordStore store;
    // The default path is XDG_CONFIG_HOME followed by Tolvane/upgrade.conf.
    EXPECT_EQ(store.settingsFile(), file());
    EXPECT_FALSE(store.IsSet());
    // The file appears only once a password is set; constructing a store does not create it.
    FlashPasswordStore(store.settingsFile()).Set(QStringLiteral("abc123"));
    EXPECT_TRUE(QFileInfo::exists(file()));
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST_F(FlashPassword, NothingSetMatchesNothing) {
    const FlashPasswordStore store(file());
    EXPECT_FALSE(store.IsSet());
    // With nothing set, no candidate matches, not even an empty one.
    EXPECT_FALSE(store.Matches(QStringLiteral("")));
    EXPECT_FALSE(store.Matches(QStringLiteral("abc123")));
}

TEST_F(FlashPassword, MatchesExactlyWithLetterCase) {
    FlashPasswordStore store(file());
    store.Set(QStringLiteral("abc123"));
    EXPECT_TRUE(store.IsSet());
    EXPECT_TRUE(store.Matches(QStringLiteral("abc123")));
    // The match is case-sensitive and needs the whole password: no prefix and no longer text
    // matches.
    EXPECT_FALSE(store.Matches(QStringLiteral("ABC123")));
    EXPECT_FALSE(store.Matches(QStringLiteral("abc12")));
    EXPECT_FALSE(store.Matches(QStringLiteral("abc1234")));
    EXPECT_FALSE(store.Matches(QStringLiteral("")));
    // A second store over the same file sees the same setting.
    EXPECT_TRUE(FlashPasswordStore(file()).Matches(QStringLiteral("abc123")));
}

TEST_F(FlashPassword, EmptyPasswordIsRefusedAndNothingWritten) {
    FlashPasswordStore store(file());
    // An empty password throws std::invalid_argument, and no file is created.
    EXPECT_THROW(store.Set(QString()), std::invalid_argument);
    EXPECT_FALSE(QFileInfo::exists(file()));
}

TEST_F(FlashPassword, FileIsPrivateAndHoldsOnlyASaltedHash) {
    FlashPasswordStore store(file());
    store.Set(QStringLiteral("abc123"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    QFile raw(file());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray text = raw.readAll();
    // The password's text never appears in the file's bytes.
    EXPECT_FALSE(text.contains("abc123"));
    const QSettings settings(file(), QSettings::IniFormat);
    EXPECT_EQ(settings.value("readback/algorithm").toString(), "pbkdf2-sha256");
    EXPECT_GE(settings.value("readback/iterations").toInt(), 100000);
    const QByteArray firstSalt = settings.value("readback/salt").toByteArray();
    const QByteArray firstHash = settings.value("readback/hash").toByteArray();
    // The hash is base64 text that decodes to 32 bytes, the size of a SHA-256 output.
    EXPECT_EQ(QByteArray::fromBase64(firstHash).size(), 32);

    // Setting the same password again draws a new salt, so the hash differs too.
    store.Set(QStringLiteral("abc123"));
    const QSettings again(file(), QSettings::IniFormat);
    EXPECT_NE(again.value("readback/salt").toByteArray(), firstSalt);
    EXPECT_NE(again.value("readback/hash").toByteArray(), firstHash);
    // The mode stays 0600 when the file is rewritten.
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A file that already exists with mode 0644 must be at 0600 once Set returns.
TEST_F(FlashPassword, ExistingLooseFileIsMadePrivateBeforeWriting) {
    QDir().mkpath(QFileInfo(file()).absolutePath());
    QFile loose(file());
    ASSERT_TRUE(loose.open(QIODevice::WriteOnly));
    loose.close();
    ::chmod(QFile::encodeName(file()).constData(), 0644);
    FlashPasswordStore(file()).Set(QStringLiteral("secret"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FlashPassword, TamperedHashMatchesNothing) {
    FlashPasswordStore store(file());
    store.Set(QStringLiteral("abc123"));
    {
        // The inner braces end the QSettings scope, so its destructor writes the changed value to
        // disk before Matches runs.
        QSettings settings(file(), QSettings::IniFormat);
        settings.setValue("readback/hash", QByteArray(10, 'A'));
    }
    // The same store object sees the changed file, so the test expects Matches to read the stored
    // hash afresh. A hash of the wrong form gives false rather than an exception.
    EXPECT_FALSE(store.Matches(QStringLiteral("abc123")));
}
