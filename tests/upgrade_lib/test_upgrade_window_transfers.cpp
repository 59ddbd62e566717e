// The user's work around a transfer of the upgrade window, with its prompts answered by script
// against tolvane-bootsim over a pseudo-terminal of its own: a click that would stop a running
// write or read-back asks first, and a read-back image is never lost to a failed save or saved
// over a file nobody was asked about.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/flash_password.h"
#include "support/files.h"
#include "upgrade_lib/upgrade_window_fixture.h"

using namespace tolvane;
using tolvane::testing::Click;
using tolvane::testing::kTransferLimitMs;
using tolvane::testing::LogLines;
using tolvane::testing::ReadFile;
using tolvane::testing::ScriptedPrompts;
using tolvane::testing::TestImage;
using tolvane::testing::WriteFile;

namespace {

const char kPassword[] = "k3y9q2";

// Questions answered in turn (then as answerYes says); a step before each save dialog.
class TransferPrompts : public ScriptedPrompts {
  public:
    bool AskYesNo(const QString &text, const QString &caption, Default preset) override {
        bool yes = ScriptedPrompts::AskYesNo(text, caption, preset);
        if (!answers.empty()) {
            yes = answers.front();
            answers.pop_front();
        }
        return yes;
    }
    QString SaveFileName(const FileDialogRequest &request) override {
        if (beforeSave)
            beforeSave(saves);
        ++saves;
        return ScriptedPrompts::SaveFileName(request);
    }

    std::deque<bool> answers;
    std::function<void(int)> beforeSave;
    int saves = 0;
};

// A folder nobody can add a file to, for as long as it lives: read-only for a user, immutable
// for root (who writes into read-only folders). Empty `problem` when that worked.
class UnwritableFolder {
  public:
    explicit UnwritableFolder(const QString &path) : path_(path) {
        if (::geteuid() != 0) {
            if (::chmod(path.toLocal8Bit().constData(), 0555) != 0)
                problem = QStringLiteral("chmod failed");
            return;
        }
        const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
            problem = QStringLiteral("no file attributes on this file system");
        } else {
            flags |= FS_IMMUTABLE_FL;
            if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0)
                immutable_ = true;
            else
                problem = QStringLiteral("cannot make a folder immutable here");
        }
        if (fd >= 0)
            ::close(fd);
    }
    ~UnwritableFolder() {
        if (::geteuid() != 0) {
            ::chmod(path_.toLocal8Bit().constData(), 0755);
            return;
        }
        if (!immutable_)
            return;
        const int fd = ::open(path_.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            ::close(fd);
    }
    QString problem;

  private:
    QString path_;
    bool immutable_ = false;
};

// Files of this process may grow to `bytes` at most while it lives: a disk that fills up.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN); // a failed write instead of the end
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

  private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

} // namespace

class UpgradeWindowTransfersTest : public QObject,
                                   tolvane::testing::UpgradeWindowFixture<TransferPrompts> {
    Q_OBJECT

  private slots:
    void initTestCase() { useOwnSettings(); }

    void init() {
        work = std::make_unique<QTemporaryDir>(dir.filePath(QStringLiteral("work-XXXXXX")));
        QVERIFY(work->isValid());
        openWindow();
    }

    void cleanup() {
        closeWindow();
        work.reset();
    }

    // A click that would stop or restart a running write or read-back first asks, naming what
    // runs and the button, with 否 as the default. 否 leaves the transfer running to its end,
    // untouched: the flash (or the saved read-back) equals the image. 是 does what the button
    // always did. Once the transfer is over nothing is asked.
    void clickDuringATransferAsksFirst_data() {
        QTest::addColumn<bool>("duringWrite"); // else during a read-back
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("writesStarted");
        QTest::newRow("write, WriteAPP again, 否") << true << "btnDownload" << false << 1;
        QTest::newRow("write, WriteAPP again, 是: starts again")
            << true << "btnDownload" << true << 2;
        QTest::newRow("write, Read, 否") << true << "btnUpload" << false << 1;
        QTest::newRow("write, WriteBL, 否") << true << "btn1" << false << 1;
        QTest::newRow("write, Restart, 否") << true << "btnRestart" << false << 1;
        QTest::newRow("write, Reset, 否") << true << "btnReset" << false << 1;
        QTest::newRow("write, Disconnect, 否") << true << "btnDisconn" << false << 1;
        QTest::newRow("read-back, Read again, 否") << false << "btnUpload" << false << 0;
        QTest::newRow("read-back, WriteAPP, 否") << false << "btnDownload" << false << 0;
    }
    void clickDuringATransferAsksFirst() {
        QFETCH(bool, duringWrite);
        QFETCH(QString, button);
        QFETCH(bool, yes);
        QFETCH(int, writesStarted);
        // 3500 bytes: eight blocks of 512, the last one padded with 0xFF.
        const QByteArray app = TestImage(3500, 1);
        QVERIFY(WriteFile(work->filePath("app.bin"), app));
        const QByteArray flash = TestImage(10240, 2);
        QVERIFY(WriteFile(work->filePath("flash.bin"), flash));
        StartBootsim(
            {"--load", work->filePath("flash.bin"), "--image-out", work->filePath("written.bin")});
        Connect();
        window->findChild<QLineEdit *>("edtBinfile")->setText(work->filePath("app.bin"));
        auto *progress = window->findChild<QProgressBar *>("pb1");
        if (duringWrite) {
            Click(window.get(), "btnDownload");
        } else {
            FlashPasswordStore().Set(QString::fromLatin1(kPassword));
            prompts->passwords = {QString::fromLatin1(kPassword)};
            prompts->files = {work->filePath("readback.bin")};
            window->findChild<QComboBox *>("cbbMemorySize")->setCurrentIndex(0); // 10 KB
            Click(window.get(), "btnUpload");
        }
        // Two blocks through, six or more to go.
        QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible() && progress->value() >= 2, kTransferLimitMs);

        const QStringList passwordsBefore = prompts->texts("password");
        prompts->shown.clear();
        prompts->answerYes = yes;
        Press(button);
        const QStringList asked = prompts->texts("question");
        QCOMPARE(asked.size(), 1);
        const QString runs = duringWrite ? QStringLiteral("正在写入固件（已写入 ")
                                         : QStringLiteral("正在读取固件（已读取 ");
        QVERIFY2(asked[0].startsWith(runs), qPrintable(asked[0]));
        const QString stops =
            duringWrite ? QStringLiteral(" 将中断写入") : QStringLiteral(" 将中断读取");
        QVERIFY2(asked[0].contains(Button(button)->text() + stops), qPrintable(asked[0]));
        QVERIFY2(asked[0].endsWith(QStringLiteral("要中断吗？")), qPrintable(asked[0]));
        QVERIFY(prompts->shown.front().defaultNo);
        QCOMPARE(prompts->shown.front().caption, window->windowTitle());

        if (duringWrite) {
            QTRY_VERIFY_WITH_TIMEOUT(LogLines(window.get()).contains(">>下载完成,正在重启..."),
                                     kTransferLimitMs);
            QTRY_VERIFY2(sim->err().contains(QStringLiteral("image-written")), qPrintable(Trace()));
            QCOMPARE(ReadFile(work->filePath("written.bin")), app + QByteArray(596, '\xFF'));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(ReadFile(work->filePath("readback.bin")).size(), 10240,
                                      kTransferLimitMs);
            QCOMPARE(ReadFile(work->filePath("readback.bin")), flash);
            QCOMPARE(passwordsBefore + prompts->texts("password"), QStringList{"请输入上传密码："});
        }
        QCOMPARE(LogLines(window.get()).filter(QStringLiteral(">>File size :")).size(),
                 writesStarted);
        // The write interrupted after 是 never completed; nothing else was written.
        QCOMPARE(sim->err().count(QStringLiteral("image-written")), duringWrite ? 1 : 0);
        QVERIFY(window->findChild<QPushButton *>("btnDownload")->isEnabled());

        prompts->shown.clear();
        Press("btnRestart");
        QVERIFY(prompts->texts("question").isEmpty());
    }

    // A save that fails leaves the file it would have replaced as it was, says why, and brings
    // the dialog back, so that the read-back is not lost with it; cancelling then drops it.
    void failedSaveKeepsTheOldFile_data() {
        QTest::addColumn<bool>("folderUnwritable"); // else the disk fills up while writing
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder not writable") << true << QString();
        QTest::newRow("disk full part-way") << false << QStringLiteral("File too large");
    }
    void failedSaveKeepsTheOldFile() {
        QFETCH(bool, folderUnwritable);
        QFETCH(QString, reason);
        const QString folder = work->filePath("images");
        QVERIFY(QDir().mkpath(folder));
        const QString old = folder + QStringLiteral("/old.bin");
        const QByteArray oldImage = TestImage(3000, 7);
        QVERIFY(WriteFile(old, oldImage));
        std::unique_ptr<UnwritableFolder> unwritable;
        std::unique_ptr<FileSizeLimit> limit;
        if (folderUnwritable) {
            unwritable = std::make_unique<UnwritableFolder>(folder);
            if (!unwritable->problem.isEmpty())
                QSKIP(qPrintable(unwritable->problem));
        } else {
            // Only while the first save runs: room for less than the image.
            prompts->beforeSave = [&limit](int save) {
                if (save == 0)
                    limit = std::make_unique<FileSizeLimit>(4096);
                else
                    limit.reset();
            };
        }
        // "old": the final name is old.bin. Then cancelled.
        prompts->files = {folder + QStringLiteral("/old"), QString()};
        prompts->answers = {true}; // yes, replace old.bin
        const QByteArray flash = TestImage(10240, 3);
        ReadBack(flash);
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(prompts->saves, 2);
        const QStringList errors = prompts->texts("error");
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith(QStringLiteral("无法写入文件 %1：").arg(old)),
                 qPrintable(errors[0]));
        QVERIFY2(errors[0].contains(reason), qPrintable(errors[0]));
        QCOMPARE(ReadFile(old), oldImage);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"old.bin"});
        QVERIFY(flash != oldImage);
        // The log tells the failure and that nothing was saved; no success is claimed.
        const QStringList log = LogLines(window.get());
        QCOMPARE(log.filter(QStringLiteral(">>保存失败：无法写入文件 %1：").arg(old)).size(), 1);
        QCOMPARE(log.last(), QStringLiteral(">>读回的数据没有保存（已取消保存）。"));
        QVERIFY(log.filter(QStringLiteral("数据上传成功")).isEmpty());
    }

    // The question before a file is replaced names the file that would be: typing "fw" over
    // fw.bin asks about fw.bin (否 the default); 否 brings the dialog back, 是 replaces it.
    void overwriteAskedForTheFinalName() {
        const QString fw = work->filePath("fw.bin");
        const QByteArray oldImage = TestImage(2000, 9);
        QVERIFY(WriteFile(fw, oldImage));
        prompts->files = {work->filePath("fw"), work->filePath("fw")};
        prompts->answers = {false, true};
        const QByteArray flash = TestImage(10240, 3);
        ReadBack(flash);
        if (QTest::currentTestFailed())
            return;

        const QString asked = QStringLiteral("%1 已存在。要替换它吗？").arg(fw);
        QCOMPARE(prompts->texts("question"), QStringList({asked, asked}));
        for (const auto &shown : prompts->shown)
            if (shown.kind == QLatin1String("question"))
                QVERIFY(shown.defaultNo);
        QCOMPARE(prompts->saves, 2);
        QCOMPARE(ReadFile(fw), flash);
        QVERIFY(!QFileInfo::exists(work->filePath("fw")));
    }

  private:
    QPushButton *Button(const QString &name) { return window->findChild<QPushButton *>(name); }

    // As the user would; Reset is a hidden button, so its handler runs as its click would.
    void Press(const QString &name) {
        if (name == QLatin1String("btnReset")) {
            window->onResetClicked();
            return;
        }
        Click(window.get(), name.toLatin1().constData());
    }

    // A 10 KB read-back of a flash holding `flash`, the save dialogs answered as
    // prompts->files says; waits until each of them has been shown.
    void ReadBack(const QByteArray &flash) {
        QVERIFY(WriteFile(work->filePath("flash.bin"), flash));
        StartBootsim({"--load", work->filePath("flash.bin")});
        Connect();
        FlashPasswordStore().Set(QString::fromLatin1(kPassword));
        prompts->passwords = {QString::fromLatin1(kPassword)};
        const int dialogs = static_cast<int>(prompts->files.size());
        window->findChild<QComboBox *>("cbbMemorySize")->setCurrentIndex(0); // 10 KB
        Click(window.get(), "btnUpload");
        QTRY_VERIFY2_WITH_TIMEOUT(prompts->saves == dialogs,
                                  qPrintable(prompts->texts("error").join(u'\n') + Trace()),
                                  kTransferLimitMs);
    }

    std::unique_ptr<QTemporaryDir> work; // one per test
};

QTEST_MAIN(UpgradeWindowTransfersTest)
#include "test_upgrade_window_transfers.moc"
