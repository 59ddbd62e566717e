// The upgrade tab of the configuration window on the offscreen platform: the library carried
// as the resource "VzDLL" is loaded from memory, its window embedded when the user switches to
// the tab, a fresh copy loaded when the help menu opens, every copy released at the end.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSerialPort>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "app/upgrade_host.h"
#include "platform/flash_password.h"
#include "support/files.h"
#include "support/sim_process.h"
#include "support/window_fixture.h"
#include "upgrade_lib/vz_instance.h"
#include "upgrade_lib/window_probe.h"

using namespace tolvane;
using tolvane::testing::ConnectTo;
using tolvane::testing::MappedLibraryCopies;
using tolvane::testing::ModalAnswer;
using tolvane::testing::SimProcess;
using tolvane::testing::StartBootsim;
using tolvane::testing::WriteFile;

namespace {

// Whether this process holds a descriptor open on `path`.
bool HoldsOpen(const QString &path) {
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == path)
            return true;
    return false;
}

} // namespace

class UpgradeHostTest : public QObject, tolvane::testing::WindowFixture {
    Q_OBJECT

  private slots:
    // The read-back password lives in a settings file of this test only.
    void initTestCase() {
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.filePath("config").toLocal8Bit());
    }

    void cleanup() {
        close();
        QCOMPARE(MappedLibraryCopies(), 0);
        sim.reset();
        qunsetenv("TOLVANE_SERIAL_PORTS");
    }

    // The first user switch embeds a borderless child at the tab's corner, sized from the
    // window's outer size; switching away and back shows that same window.
    void embedOnFirstSwitch() {
        OpenShown();
        auto *ts5 = w<QWidget>("ts5");
        QCOMPARE(window->upgradeHost().instanceCount(), std::size_t{1});
        QVERIFY(Upgrade(ts5).isEmpty()); // nothing before the user comes to the tab
        SwitchTo(2);
        const QList<QWidget *> shown = Upgrade(ts5);
        QCOMPARE(shown.size(), 1);
        QWidget *upgrade = shown.first();
        QVERIFY(!upgrade->isWindow());
        QVERIFY(upgrade->isVisible());
        const QRect frame = window->frameGeometry();
        // The outer size: frame, caption and menu included.
        // 1170 wide, or the screen's width where that is less.
        const int frameExtra = window->frameGeometry().width() - window->width();
        QCOMPARE(window->width(),
                 qMin(1170, window->screen()->availableGeometry().width() - frameExtra));
        QCOMPARE(upgrade->geometry(), QRect(0, 0, frame.width() - 10, frame.height() - 105));
        QVERIFY(window->upgradeHost().notice().isEmpty());

        SwitchTo(0);
        QVERIFY(!upgrade->isVisible());
        SwitchTo(2);
        QCOMPARE(Upgrade(ts5), QList<QWidget *>({upgrade}));
        QVERIFY(upgrade->isVisible());
        QCOMPARE(upgrade->geometry(), QRect(0, 0, frame.width() - 10, frame.height() - 105));
    }

    // Opening the help menu while the upgrade window has its port open keeps that window: one
    // copy, still connected, nothing loaded. Closing the program releases the port.
    void helpMenuKeepsACopyWithItsPortOpen() {
        StartSim();
        OpenShown();
        auto *ts5 = w<QWidget>("ts5");
        SwitchTo(2);
        QWidget *first = Upgrade(ts5).value(0);
        QVERIFY(first);
        Connect(first);
        QVERIFY(first->findChild<QSerialPort *>()->isOpen());

        OpenHelpMenu();
        QCOMPARE(window->upgradeHost().instanceCount(), std::size_t{1});
        QCOMPARE(MappedLibraryCopies(), 1);
        SwitchTo(1);
        SwitchTo(2);
        QCOMPARE(Upgrade(ts5), QList<QWidget *>({first}));
        QVERIFY(first->isVisible());
        QVERIFY(first->findChild<QSerialPort *>()->isOpen());

        close();
        QCOMPARE(MappedLibraryCopies(), 0);
        QVERIFY(!HoldsOpen(port));
    }

    // Idle (never connected, or disconnected again): the help menu replaces the copy; the old
    // window and its code are gone, and the fresh window can open the same port. The fresh
    // window carries on the old one's log and chosen firmware file, also when it is made only
    // at the next switch to the page.
    void helpMenuReplacesAnIdleCopy_data() {
        QTest::addColumn<bool>("connectFirst");
        QTest::addColumn<bool>("pageInView");
        QTest::newRow("never connected") << false << true;
        QTest::newRow("disconnected") << true << true;
        QTest::newRow("disconnected, page not in view") << true << false;
    }
    void helpMenuReplacesAnIdleCopy() {
        QFETCH(bool, connectFirst);
        QFETCH(bool, pageInView);
        StartSim();
        OpenShown();
        auto *ts5 = w<QWidget>("ts5");
        SwitchTo(2);
        QPointer<QWidget> first = Upgrade(ts5).value(0);
        QVERIFY(first);
        const QString firmware = QStringLiteral("/srv/images/gateway app.bin");
        first->findChild<QLineEdit *>("edtBinfile")->setText(firmware);
        if (connectFirst) {
            Connect(first);
            QVERIFY(first->findChild<QSerialPort *>()->isOpen());
            QTest::mouseClick(first->findChild<QPushButton *>("btnDisconn"), Qt::LeftButton);
            QTRY_VERIFY(!first->findChild<QSerialPort *>() ||
                        !first->findChild<QSerialPort *>()->isOpen());
        }
        const QString log = first->findChild<QPlainTextEdit *>("mmo1")->toPlainText();
        QCOMPARE(log.isEmpty(), !connectFirst);
        if (!pageInView)
            SwitchTo(0);

        OpenHelpMenu();
        QVERIFY(first.isNull());
        QCOMPARE(window->upgradeHost().instanceCount(), std::size_t{1});
        QCOMPARE(MappedLibraryCopies(), 1);
        QVERIFY(!HoldsOpen(port));
        if (!pageInView) {
            QVERIFY(Upgrade(ts5).isEmpty()); // made at the next switch
            SwitchTo(2);
        }
        // The fresh window is shown, and alone.
        const QList<QWidget *> shown = Upgrade(ts5);
        QCOMPARE(shown.size(), 1);
        QWidget *fresh = shown.first();
        QVERIFY(fresh->isVisible());
        QCOMPARE(fresh->findChild<QPlainTextEdit *>("mmo1")->toPlainText(), log);
        QCOMPARE(fresh->findChild<QLineEdit *>("edtBinfile")->text(), firmware);
        Connect(fresh);
        QVERIFY(fresh->findChild<QSerialPort *>()->isOpen());
        // The log goes on below what was carried over.
        const QStringList lines =
            fresh->findChild<QPlainTextEdit *>("mmo1")->toPlainText().split(u'\n');
        QCOMPARE(lines.mid(0, lines.size() - 1).join(u'\n'), log);
        QVERIFY(lines.last().startsWith(QStringLiteral(">>COM PORT: ")));
    }

    // The help menu never stops a running write: the copy writing keeps its port, so it stays
    // as it is, and the write goes on to its end with the flash equal to the image.
    void helpMenuDuringAWriteLeavesItRunning() {
        QTemporaryDir dir;
        StartBootsim(sim, port, {"--image-out", dir.filePath("written.bin")});
        OpenShown();
        SwitchTo(2);
        QPointer<QWidget> upgrade = Upgrade(w<QWidget>("ts5")).value(0);
        QVERIFY(upgrade);
        Connect(upgrade);
        QByteArray image(4096, '\0');
        for (int i = 0; i < image.size(); ++i)
            image[i] = static_cast<char>((i * 29 + 3) & 0xFF);
        const QString file = dir.filePath("app.bin");
        QVERIFY(WriteFile(file, image));
        upgrade->findChild<QLineEdit *>("edtBinfile")->setText(file);
        QTest::mouseClick(upgrade->findChild<QPushButton *>("btnDownload"), Qt::LeftButton);
        auto *progress = upgrade->findChild<QProgressBar *>("pb1");
        QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible() && progress->value() >= 2, 30000);

        OpenHelpMenu();
        QVERIFY(!upgrade.isNull());
        QCOMPARE(window->upgradeHost().instanceCount(), std::size_t{1});
        QCOMPARE(Upgrade(w<QWidget>("ts5")), QList<QWidget *>({upgrade.data()}));
        QTRY_VERIFY_WITH_TIMEOUT(
            upgrade->findChild<QPlainTextEdit *>("mmo1")->toPlainText().contains(
                QStringLiteral(">>下载完成,正在重启...")),
            30000);
        QTRY_VERIFY(sim->err().contains(QStringLiteral("image-written")));
        QFile written(dir.filePath("written.bin"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), image);
    }

    // Closing the window (title bar or 设备 → 退出) while the upgrade window writes or reads
    // firmware asks first, naming the transfer and what stopping it leaves on the module, with
    // 否 the default. 否 keeps the window open and the transfer runs to its end; 是 stops it
    // (the library goes, and its port with it) and closes.
    void closingDuringAFirmwareTransferAsksFirst_data() {
        QTest::addColumn<bool>("write"); // else a read-back
        QTest::addColumn<bool>("yes");
        QTest::newRow("write, 否") << true << false;
        QTest::newRow("write, 是") << true << true;
        QTest::newRow("read-back, 否") << false << false;
        QTest::newRow("read-back, 是") << false << true;
    }
    void closingDuringAFirmwareTransferAsksFirst() {
        QFETCH(bool, write);
        QFETCH(bool, yes);
        QTemporaryDir dir;
        const QByteArray image = tolvane::testing::TestImage(write ? 4096 : 10240, 5);
        QVERIFY(WriteFile(dir.filePath("image.bin"), image));
        StartBootsim(sim, port,
                     write ? QStringList{"--image-out", dir.filePath("written.bin")}
                           : QStringList{"--load", dir.filePath("image.bin")});
        OpenShown();
        SwitchTo(2);
        QPointer<QWidget> upgrade = Upgrade(w<QWidget>("ts5")).value(0);
        QVERIFY(upgrade);
        Connect(upgrade);
        std::unique_ptr<ModalAnswer> password;
        std::unique_ptr<ModalAnswer> save;
        if (write) {
            upgrade->findChild<QLineEdit *>("edtBinfile")->setText(dir.filePath("image.bin"));
            QTest::mouseClick(upgrade->findChild<QPushButton *>("btnDownload"), Qt::LeftButton);
        } else {
            FlashPasswordStore().Set(QStringLiteral("k3y9q2"));
            password = std::make_unique<ModalAnswer>("PasswordQuery", [](QWidget *dialog) {
                QTest::keyClicks(dialog->findChild<QLineEdit *>("PasswordQuery_edit"), "k3y9q2");
                QTest::mouseClick(dialog->findChild<QPushButton *>("PasswordQuery_ok"),
                                  Qt::LeftButton);
            });
            save = std::make_unique<ModalAnswer>("dlgSave1", [&dir](QWidget *dialog) {
                auto *files = qobject_cast<QFileDialog *>(dialog);
                files->selectFile(dir.filePath("back.bin"));
                static_cast<QDialog *>(files)->accept();
            });
            upgrade->findChild<QComboBox *>("cbbMemorySize")->setCurrentIndex(0); // 10 KB
            QTest::mouseClick(upgrade->findChild<QPushButton *>("btnUpload"), Qt::LeftButton);
        }
        auto *progress = upgrade->findChild<QProgressBar *>("pb1");
        QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible() && progress->value() >= 2, 30000);

        prompts->answerYes = yes;
        QCOMPARE(window->close(), yes);
        const QStringList asked = prompts->texts("question");
        QCOMPARE(asked.size(), 1);
        const QString running = write ? QStringLiteral("正在写入固件（已写入 ")
                                      : QStringLiteral("正在读取固件（已读取 ");
        const QString leaves =
            write ? QStringLiteral("共 8 块）。中断后模块上的程序会不完整，模块停在引导程序中，"
                                   "直到再次写入。\n")
                  : QStringLiteral("共 20 块）。中断后已读取的数据会丢失，模块停在引导程序中，"
                                   "直到重启。\n");
        QVERIFY2(asked[0].startsWith(running), qPrintable(asked[0]));
        QVERIFY2(asked[0].contains(leaves), qPrintable(asked[0]));
        QVERIFY2(asked[0].endsWith(QStringLiteral(
                     "\n现在退出将中断这个传输。是否中断并退出？\n是：中断并退出；否：不退出，"
                     "传输继续。")),
                 qPrintable(asked[0]));
        QVERIFY(prompts->shown.front().defaultNo);

        if (yes) {
            QVERIFY(!window->isVisible());
            QVERIFY(upgrade.isNull()); // its library was released, and its port closed
            QCOMPARE(window->upgradeHost().instanceCount(), std::size_t{0});
            QVERIFY(!sim->err().contains(QStringLiteral("write-complete")));
            QVERIFY(!QFileInfo::exists(dir.filePath("back.bin")));
            return;
        }
        QVERIFY(window->isVisible());
        if (write) {
            QTRY_VERIFY_WITH_TIMEOUT(
                upgrade->findChild<QPlainTextEdit *>("mmo1")->toPlainText().contains(
                    QStringLiteral(">>下载完成,正在重启...")),
                30000);
            QTRY_VERIFY(sim->err().contains(QStringLiteral("image-written")));
            QCOMPARE(tolvane::testing::ReadFile(dir.filePath("written.bin")), image);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(save->answered(), 30000);
            QTRY_COMPARE_WITH_TIMEOUT(tolvane::testing::ReadFile(dir.filePath("back.bin")), image,
                                      5000);
        }
        // Once it is over, closing asks nothing.
        prompts->shown.clear();
        QVERIFY(window->close());
        QVERIFY(prompts->texts("question").isEmpty());
    }

    // A library without the entry that tells what runs (an older one) closes as it always did:
    // nothing to ask about.
    void closingWithAnOlderLibraryAsksNothing() {
        OpenShown();
        UpgradeHost &host = window->upgradeHost();
        host.ReleaseAll();
        host.setResourceName(QStringLiteral("VzDLL_noexports"));
        window->onHelpMenuOpening();
        QCOMPARE(host.instanceCount(), std::size_t{1});
        QVERIFY(host.RunningTransfers().isEmpty());
        QVERIFY(window->close());
        QVERIFY(prompts->texts("question").isEmpty());
    }

    // Once the upgrade window (which has a status label of the same design name) has been
    // shown, the main window's texts still go to its own status bar and never into the tab.
    void statusTextsStayInMainBar() {
        OpenShown();
        SwitchTo(2);
        QWidget *upgrade = Upgrade(w<QWidget>("ts5")).value(0);
        QVERIFY(upgrade);
        auto *upgradeStatus = upgrade->findChild<QLabel *>("stat1_panel0");
        QVERIFY(upgradeStatus);
        const QString upgradeText = upgradeStatus->text();
        auto *mainStatus =
            window->statusBar()->findChild<QLabel *>("stat1_panel0", Qt::FindDirectChildrenOnly);
        QVERIFY(mainStatus && mainStatus != upgradeStatus);
        SwitchTo(0);
        window->setSearchAddresses({QStringLiteral("127.0.0.1")});
        QTest::mouseClick(w<QToolButton>("btn13"), Qt::LeftButton);
        // Simulators of other tests on this machine may answer: the count is not checked.
        QTRY_VERIFY_WITH_TIMEOUT(mainStatus->text().startsWith(QStringLiteral("查找完成,找到")),
                                 10000);
        QCOMPARE(upgradeStatus->text(), upgradeText);
    }

    // Alt+U reaches the upgrade page; its caption stays as it is.
    void altUReachesTheUpgradePage() {
        OpenShown();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key_U, Qt::AltModifier);
        QCOMPARE(w<QTabWidget>("pgc2")->currentIndex(), 2);
        QCOMPARE(w<QTabWidget>("pgc2")->tabText(2), QStringLiteral("固件升级& U"));
        QTRY_COMPARE(Upgrade(w<QWidget>("ts5")).size(), 1);
    }

    // A resource that is not a loadable upgrade library: the tab says so, nothing is called.
    void brokenResource_data() {
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "VzDLL_missing"
                                 << "找不到升级库资源";
        QTest::newRow("empty") << "VzDLL_empty"
                               << "升级库资源是空的";
        QTest::newRow("not a library") << "VzDLL_text"
                                       << "不是库文件";
        QTest::newRow("cut off") << "VzDLL_truncated"
                                 << "升级库不完整";
        QTest::newRow("no window entry") << "VzDLL_noexports"
                                         << "缺少入口 Show_VzDllForm_INPannel";
    }
    void brokenResource() {
        QFETCH(QString, resource);
        QFETCH(QString, reason);
        OpenShown();
        UpgradeHost &host = window->upgradeHost();
        host.ReleaseAll();
        host.setResourceName(resource);
        window->onHelpMenuOpening();
        QVERIFY2(host.notice().startsWith(QStringLiteral("固件升级工具无法加载：")),
                 qPrintable(host.notice()));
        QVERIFY2(host.notice().contains(reason), qPrintable(host.notice()));
        SwitchTo(2);
        QVERIFY(Upgrade(w<QWidget>("ts5")).isEmpty());
        QVERIFY(w<QLabel>("lblUpgradeNotice")->isVisible());
        SwitchTo(0);
        SwitchTo(2);
    }

    // Under Xvfb with TOLVANE_SCREENSHOT=file.png: the tab after a connect and a write.
    void screenshot() {
        const QString target = qEnvironmentVariable("TOLVANE_SCREENSHOT");
        if (target.isEmpty())
            QSKIP("set TOLVANE_SCREENSHOT to a .png file to take the picture");
        QTemporaryDir dir;
        StartBootsim(sim, port);
        OpenShown();
        SwitchTo(2);
        QWidget *upgrade = Upgrade(w<QWidget>("ts5")).value(0);
        QVERIFY(upgrade);
        ConnectTo(upgrade, port);
        const QString image = dir.filePath("app.bin");
        QVERIFY(WriteFile(image, QByteArray(5000, '\x5A')));
        upgrade->findChild<QLineEdit *>("edtBinfile")->setText(image);
        QTest::mouseClick(upgrade->findChild<QPushButton *>("btnDownload"), Qt::LeftButton);
        // One picture while the progress bar runs in the status bar, one at the end.
        QTRY_VERIFY_WITH_TIMEOUT(upgrade->findChild<QProgressBar *>("pb1")->value() >= 3, 30000);
        QVERIFY(Grab().save(QString(target).replace(".png", "-progress.png")));
        QTRY_VERIFY_WITH_TIMEOUT(
            upgrade->findChild<QPlainTextEdit *>("mmo1")->toPlainText().contains(
                QStringLiteral("下载完成")),
            30000);
        QTest::qWait(400);
        QVERIFY(Grab().save(target));
    }

  private:
    void StartSim() { StartBootsim(sim, port); }
    void Connect(QWidget *upgrade) { ConnectTo(upgrade, port); }

    void OpenHelpMenu() {
        auto *help = w<QMenu>("N1");
        help->popup(window->mapToGlobal(QPoint(0, 0)));
        QTRY_VERIFY(help->isVisible());
        help->hide();
    }

    QPixmap Grab() const {
        const QRect frame = window->frameGeometry();
        return window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    }

    void OpenShown() {
        open();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // A user's switch: a click on the page's tab.
    void SwitchTo(int page) {
        QTabBar *bar = w<QTabWidget>("pgc2")->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(page).center());
        QCOMPARE(w<QTabWidget>("pgc2")->currentIndex(), page);
        QApplication::processEvents();
    }

    static QList<QWidget *> Upgrade(QWidget *ts5) {
        return ts5->findChildren<QWidget *>(QStringLiteral("frmUpgrade"),
                                            Qt::FindDirectChildrenOnly);
    }

    std::unique_ptr<SimProcess> sim;
    QString port;
    QTemporaryDir config;
};

QTEST_MAIN(UpgradeHostTest)
#include "test_upgrade_host.moc"
