// The upgrade window's questions, messages, password queries and file dialogs, answered by
// script: the window is built straight from its code with scripted prompts, as the
// configuration window's tests do, and driven against the simulated bootloader over a real
// pseudo-terminal where a connection is needed.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "platform/flash_password.h"
#include "support/files.h"
#include "upgrade_lib/upgrade_window_fixture.h"

using namespace tolvane;
using tolvane::testing::Click;
using tolvane::testing::IndicatorColour;
using tolvane::testing::kTransferLimitMs;
using tolvane::testing::LogLines;
using tolvane::testing::WriteFile;
using tolvane::upgrade::TfrmUpgrade;

class UpgradeWindowPromptsTest : public QObject, tolvane::testing::UpgradeWindowFixture<> {
    Q_OBJECT

  private slots:
    void initTestCase() {
        useOwnSettings();
        oldHome = qgetenv("HOME");
    }

    void init() {
        QFile::remove(FlashPasswordStore().settingsFile());
        openWindow();
    }

    void cleanup() {
        closeWindow();
        qputenv("HOME", oldHome);
    }

    // A port that cannot be opened, or is no serial line: the error report naming it, with the
    // window's caption; nothing else changes (buttons, log, indicator, the read pacing).
    void connectFailure_data() {
        QTest::addColumn<QString>("portPath");
        QTest::addColumn<QString>("says");
        QTest::newRow("missing") << QStringLiteral("/nonexistent/ttyGone") << QString();
        QTest::newRow("folder") << dir.path() << QStringLiteral("文件夹");
        QTest::newRow("regular file") << dir.filePath("plain.txt") << QStringLiteral("普通文件");
    }
    void connectFailure() {
        QFETCH(QString, portPath);
        QFETCH(QString, says);
        QVERIFY(WriteFile(dir.filePath("plain.txt"), {}));
        qputenv("TOLVANE_SERIAL_PORTS", portPath.toLocal8Bit());
        TfrmUpgrade::FillSerialPortList(Ports());
        Ports()->setCurrentIndex(Ports()->findText(portPath));
        QCOMPARE(Ports()->currentText(), portPath);

        Click(window.get(), "btnConnect");
        const QStringList errors = prompts->texts("error");
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(portPath), qPrintable(errors[0]));
        QVERIFY2(errors[0].contains(says), qPrintable(errors[0]));
        QCOMPARE(prompts->shown.back().caption, window->windowTitle());
        QVERIFY(LogLines(window.get()).join("").isEmpty());
        QVERIFY(!window->findChild<QPushButton *>("btnDownload")->isEnabled());
        QCOMPARE(IndicatorColour(window.get()), QColor(255, 0, 0));
        // "512" is chosen, whose pacing (200 ms) only a successful Connect applies.
        QCOMPARE(window->findChild<QTimer *>("tmrIAP_RD")->interval(), 220);
    }

    // The refusals of WriteAPP: boxes without an icon, with the window's caption.
    void writeRefusals() {
        StartBootsim();
        Connect();
        QVERIFY(WriteFile(dir.filePath("empty.bin"), {}));
        const struct {
            QString file, message;
        } rows[] = {{QStringLiteral("   "), QStringLiteral("请选择程序文件!")},
                    {dir.filePath("empty.bin"), QStringLiteral("文件错误!")}};
        for (const auto &row : rows) {
            prompts->shown.clear();
            window->findChild<QLineEdit *>("edtBinfile")->setText(row.file);
            Click(window.get(), "btnDownload");
            QCOMPARE(prompts->texts("message"), QStringList{row.message});
            QCOMPARE(prompts->shown.back().caption, window->windowTitle());
        }
    }

    // An image's size is checked before it is read, by the command line's rule and words: at
    // most 1024 KB, and 20 KB (whole KB) while a bootloader write is under way, which WriteAPP
    // meets too until a write completes. Nothing is sent.
    void imageSizeCheckedBeforeReading_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QStringList>("messages"); // %1: the file
        const QString bl =
            QStringLiteral("BL文件大小错误! 引导程序映像最大 20 KB，%1 有 20481 字节。");
        QTest::newRow("application above 1024 KB")
            << qint64{1048577} << QStringList{"btnDownload"}
            << QStringList{"文件错误! 映像文件 %1 大于 1024 KB。"};
        QTest::newRow("bootloader above 20 KB")
            << qint64{20481} << QStringList{"btn1"} << QStringList{bl};
        QTest::newRow("WriteAPP after a refused WriteBL")
            << qint64{20481} << QStringList{"btn1", "btnDownload"} << QStringList{bl, bl};
    }
    void imageSizeCheckedBeforeReading() {
        QFETCH(qint64, size);
        QFETCH(QStringList, buttons);
        QFETCH(QStringList, messages);
        StartBootsim();
        Connect();
        const QString image = dir.filePath("big.bin");
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
        file.close();
        window->findChild<QLineEdit *>("edtBinfile")->setText(image);
        for (const QString &button : buttons)
            Click(window.get(), button.toLatin1().constData());
        QStringList expected;
        for (const QString &message : messages)
            expected << message.arg(image);
        QCOMPARE(prompts->texts("message"), expected);
        QVERIFY(LogLines(window.get()).filter(QStringLiteral(">>File size")).isEmpty());
        QVERIFY2(!sim->err().contains(QStringLiteral("write-mode")), qPrintable(sim->err()));
    }

    // The firmware dialog starts in the home folder, then wherever a file was last chosen; the
    // read-back dialog starts there too. Both show "(*.bin)" under their design names.
    void dialogFolders() {
        const QString home = dir.filePath("home");
        const QString images = dir.filePath("images");
        QVERIFY(QDir().mkpath(home));
        QVERIFY(QDir().mkpath(images));
        qputenv("HOME", home.toLocal8Bit());
        const QString file = images + QStringLiteral("/app.bin");
        QVERIFY(WriteFile(file, QByteArray(100, 'x')));

        prompts->files = {QString()}; // cancelled
        Click(window.get(), "btn18");
        QCOMPARE(prompts->lastRequest.folder, QDir::homePath());
        QCOMPARE(QDir(prompts->lastRequest.folder).absolutePath(), QDir(home).absolutePath());
        QCOMPARE(prompts->lastRequest.objectName, QStringLiteral("dlgOpen1"));
        QCOMPARE(prompts->lastRequest.filters, QStringList{"(*.bin)"});
        QVERIFY(window->findChild<QLineEdit *>("edtBinfile")->text().isEmpty());

        prompts->files = {file};
        Click(window.get(), "btn18");
        QCOMPARE(window->findChild<QLineEdit *>("edtBinfile")->text(), file);
        prompts->files = {QString()};
        Click(window.get(), "btn18");
        QCOMPARE(QDir(prompts->lastRequest.folder).absolutePath(), QDir(images).absolutePath());

        // The read-back: the save dialog starts where the firmware was chosen.
        StartBootsim();
        Connect();
        FlashPasswordStore().Set(QStringLiteral("k3y9q2"));
        prompts->passwords = {QStringLiteral("k3y9q2")};
        prompts->files = {dir.filePath("readback")};
        window->findChild<QComboBox *>("cbbMemorySize")->setCurrentIndex(0); // 10 KB
        Click(window.get(), "btnUpload");
        QTRY_VERIFY_WITH_TIMEOUT(prompts->files.empty(), kTransferLimitMs);
        QCOMPARE(prompts->lastRequest.objectName, QStringLiteral("dlgSave1"));
        QVERIFY(prompts->lastRequest.confirmOverwrite);
        QCOMPARE(QDir(prompts->lastRequest.folder).absolutePath(), QDir(images).absolutePath());
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(dir.filePath("readback.bin")).size(), 10240, 5000);
        QCOMPARE(prompts->texts("password"), QStringList{"请输入上传密码："});
        QCOMPARE(prompts->lastMask, QChar(u'*'));
    }

    // Read without a password set offers to set one (否 the default), asked twice and masked;
    // only two equal, non-empty entries are stored, in the store the command line uses.
    void readOffersPasswordSetting_data() {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("stored");
        QTest::newRow("declined") << false << QStringList() << QStringList() << false;
        QTest::newRow("cancelled") << true << QStringList() << QStringList() << false;
        QTest::newRow("empty") << true << QStringList({""})
                               << QStringList({"密码不能为空，未设置上传密码。"}) << false;
        QTest::newRow("different")
            << true << QStringList({"abc123", "abc124"})
            << QStringList({"两次输入的密码不一致，未设置上传密码。"}) << false;
        // Set: the read goes on and meets the closed port.
        QTest::newRow("set") << true << QStringList({"pässwort", "pässwort"})
                             << QStringList({"请先打开串口!"}) << true;
    }
    void readOffersPasswordSetting() {
        QFETCH(bool, accept);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, messages);
        QFETCH(bool, stored);
        QVERIFY(!FlashPasswordStore().IsSet());
        window->findChild<QPushButton *>("btnUpload")->setEnabled(true);
        prompts->answerYes = accept;
        prompts->passwords.assign(entries.begin(), entries.end());

        Click(window.get(), "btnUpload");
        QCOMPARE(prompts->shown.front().kind, QStringLiteral("question"));
        QCOMPARE(prompts->shown.front().text,
                 QStringLiteral("尚未设置上传密码，读取前必须先设置。现在设置吗？"));
        QCOMPARE(prompts->shown.front().caption, window->windowTitle());
        QVERIFY(prompts->shown.front().defaultNo);
        QStringList asked;
        if (accept)
            asked << QStringLiteral("请设置上传密码：");
        if (entries.size() > 1)
            asked << QStringLiteral("请再次输入上传密码：");
        QCOMPARE(prompts->texts("password"), asked);
        QCOMPARE(prompts->lastMask, accept ? QChar(u'*') : QChar());
        QCOMPARE(prompts->texts("message"), messages);
        QCOMPARE(FlashPasswordStore().IsSet(), stored);
        if (stored) {
            QVERIFY(FlashPasswordStore().Matches(QStringLiteral("pässwort")));
            QVERIFY(!FlashPasswordStore().Matches(QStringLiteral("passwort")));
        }
        QVERIFY(LogLines(window.get()).join("").isEmpty());
    }

    // The password is asked before anything is sent: a wrong one ends Read with the log line
    // and the bootloader gets nothing, neither the read-mode request nor a reboot. Cancelling
    // counts as wrong.
    void wrongPassword_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("wrong text") << QStringList{"wrong1"};
        QTest::newRow("cancelled") << QStringList();
    }
    void wrongPassword() {
        QFETCH(QStringList, entries);
        StartBootsim();
        FlashPasswordStore().Set(QStringLiteral("k3y9q2"));
        Connect();
        prompts->passwords.assign(entries.begin(), entries.end());
        Click(window.get(), "btnUpload");
        QCOMPARE(LogLines(window.get()).last(), QStringLiteral(">>密码错误！"));
        QCOMPARE(prompts->texts("password"), QStringList{"请输入上传密码："});
        QVERIFY(prompts->texts("save").isEmpty());
        // A reset sent now is the first frame the line delivers, as it delivers in order.
        window->onResetClicked();
        QVERIFY2(sim->waitLog(QStringLiteral(" frame reset")), qPrintable(Trace()));
        QCOMPARE(sim->err().count(QStringLiteral(" frame ")), 1);
    }

  private:
    QComboBox *Ports() { return window->findChild<QComboBox *>("cbbPort1"); }

    QByteArray oldHome;
};

QTEST_MAIN(UpgradeWindowPromptsTest)
#include "test_upgrade_window_prompts.moc"
