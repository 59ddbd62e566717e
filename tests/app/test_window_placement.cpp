// The window on a 1024 x 768 screen (the offscreen platform configured with that one screen):
// centred where it fits, never with its title bar or menus outside the screen.
#include <QComboBox>
#include <QGuiApplication>
#include <QMenuBar>
#include <QLabel>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QToolTip>
#include <QUdpSocket>
#include <QtTest>

#include "app/command_page.h"
#include "app/command_table_model.h"
#include "support/sim_process.h"
#include "support/window_fixture.h"

using namespace tolvane;

class WindowPlacementTest : public QObject, tolvane::testing::WindowFixture {
    Q_OBJECT

  private slots:
    void init() { open(); }
    void cleanup() { close(); }

    void smallScreenKeepsMenusAndTitleInView() {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(screen.size(), QSize(1024, 768));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QRect frame = window->frameGeometry();
        QVERIFY2(screen.contains(frame.topLeft()),
                 qPrintable(QStringLiteral("%1,%2").arg(frame.x()).arg(frame.y())));
        QVERIFY(frame.width() <= screen.width());
        QVERIFY(screen.contains(frame.topRight()));
        // Centred across: the window takes the screen's width, so it starts at its left edge.
        QCOMPARE(frame.left(), screen.left());
        // Centred down where it fits.
        if (frame.height() <= screen.height())
            QVERIFY(qAbs(frame.center().y() - screen.center().y()) <= 1);
        // The menus and the first toolbar button are on the screen.
        const QRect menus(window->menuBar()->mapToGlobal(QPoint(0, 0)), window->menuBar()->size());
        QVERIFY(screen.contains(menus.topLeft()));
        auto *search = w<QToolButton>("btn13");
        QVERIFY(screen.contains(search->mapToGlobal(search->rect().center())));
    }

    // Under Xvfb (1024 x 768) with a window manager and TOLVANE_SCREENSHOT=file.png: the whole
    // screen with the settings page after a search that raised all three flags (a shared IP, a
    // shared MAC, a module outside the local subnet), the module list opened, then the command
    // page with a one-port module selected, then the upgrade tab after 帮助 (CONTRIBUTING.md
    // shows the command).
    void screenshot() {
        const QString target = qEnvironmentVariable("TOLVANE_SCREENSHOT");
        if (target.isEmpty())
            QSKIP("set TOLVANE_SCREENSHOT to a .png file to take the pictures");
        tolvane::testing::SimProcess sim(
            {"--modules", "2", "--first-ip", "127.0.0.2", "--ip-in-block", "127.0.0.3", "--mac",
             "00-00-00-00-00-01,00-00-00-00-00-02", "--version", "150,52"});
        QVERIFY(!sim.waitReady().isEmpty());
        window->setSearchAddresses({QStringLiteral("127.0.0.1")});
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QUdpSocket outside;
        QVERIFY(outside.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        QByteArray block(210, 0);
        block[7] = 1;
        block[8] = 10, block[9] = 0, block[10] = 0, block[11] = 5;
        auto *list = w<QComboBox>("cbbModule_List");
        QTest::mouseClick(w<QToolButton>("btn13"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(list->count() >= 1, 10000);
        outside.writeDatagram(block, QHostAddress(QStringLiteral("127.0.0.1")), 10006);
        QTRY_VERIFY_WITH_TIMEOUT(w<QLabel>("stat1_panel0")->text().startsWith("查找完成"), 10000);
        QTest::qWait(500);
        QScreen *screen = QGuiApplication::primaryScreen();
        QVERIFY(screen->grabWindow(0).save(target));
        list->showPopup();
        QTest::qWait(500);
        QVERIFY(screen->grabWindow(0).save(QString(target).replace(".png", "-list.png")));
        list->hidePopup();
        CommandTable rows;
        for (int i = 0; i < 6; ++i)
            rows.push_back({std::to_string(i), "T" + std::to_string(i), "1",
                            std::to_string(4096 + i), "读写"});
        window->commandPage().table().ReplaceRows(rows);
        w<QTabWidget>("pgc2")->setCurrentIndex(1);
        QTest::qWait(500);
        QVERIFY(screen->grabWindow(0).save(QString(target).replace(".png", "-commands.png")));
        // The reason a port-2 button gives, as its tooltip shows it.
        auto *upload2 = w<QToolButton>("btn16");
        QToolTip::showText(upload2->mapToGlobal(upload2->rect().bottomLeft()), upload2->toolTip(),
                           upload2);
        QTest::qWait(500);
        QVERIFY(screen->grabWindow(0).save(QString(target).replace(".png", "-port2.png")));
        QToolTip::hideText();
        // 帮助 (no browser here: its message is answered by the test's prompts), then the
        // upgrade tab: one upgrade window, drawn once.
        window->setHelpProgramDir(QStringLiteral("/nonexistent"));
        window->onHelpTriggered();
        QTabBar *tabs = w<QTabWidget>("pgc2")->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tabs->count() - 1).center());
        QTest::qWait(800);
        QCOMPARE(window->findChildren<QWidget *>("frmUpgrade").size(), 1);
        QVERIFY(screen->grabWindow(0).save(QString(target).replace(".png", "-upgrade.png")));
    }
};

QTEST_MAIN(WindowPlacementTest)
#include "test_window_placement.moc"
