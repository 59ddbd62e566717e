// The window on a 1024 x 768 screen (the offscreen platform configured with that one screen):
// centred where it fits, never with its title bar or menus outside the screen.
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QMenuBar>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QUdpSocket>
#include <QtTest>
#include <functional>

#include "app/command_page.h"
#include "app/command_table_model.h"
#include "prompts/qt_prompts.h"
#include "support/files.h"
#include "support/sim_process.h"
#include "support/window_fixture.h"

using namespace tolvane;

namespace {

// Real boxes; the open dialog answered by the test.
class RealBoxes : public QtPrompts {
  public:
    using QtPrompts::QtPrompts;
    QString OpenFileName(const FileDialogRequest &) override { return file; }
    QString file;
};

// Runs show(), which opens a message box, hands the box to look() once it is on the screen,
// and then presses its 否 or OK. False when no box came.
bool LookAtBox(const std::function<void()> &show, const std::function<void(QMessageBox &)> &look) {
    bool looked = false;
    int polls = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (++polls > 500) { // safety net: never hang
            if (box)
                box->reject();
            return;
        }
        // A few turns of the event loop, so that the box has its final size and a window
        // manager has framed it.
        if (!box || !box->isVisible() || polls < 15)
            return;
        if (!looked) {
            looked = true;
            look(*box);
        }
        QAbstractButton *close = box->button(QMessageBox::No);
        (close ? close : box->button(QMessageBox::Ok))->click();
    });
    poll.start();
    show();
    poll.stop();
    return looked;
}

// The box lies on the screen and its text needs no more room than its label has: nothing is
// cut at an edge. What the user reads is `text`, whatever break opportunities were added.
void VerifyWhole(QMessageBox &box, const QString &text) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = box.frameGeometry();
    QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("box %1,%2 %3x%4")
                                                    .arg(frame.x())
                                                    .arg(frame.y())
                                                    .arg(frame.width())
                                                    .arg(frame.height())));
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(label);
    QVERIFY2(label->minimumSizeHint().width() <= label->width(),
             qPrintable(QStringLiteral("needs %1, has %2")
                            .arg(label->minimumSizeHint().width())
                            .arg(label->width())));
    QVERIFY(label->heightForWidth(label->width()) <= label->height());
    QVERIFY(QRect(QPoint(0, 0), box.size()).contains(label->geometry()));
    QCOMPARE(QString(label->text()).remove(QChar(0x200B)), text);
}

// A file 300 characters long beneath `top`, its folders created.
QString LongPath(const QString &top) {
    QString folder = top;
    while (folder.size() < 260)
        folder += QStringLiteral("/cabinet_north_12");
    QDir().mkpath(folder);
    QString file = folder + QLatin1Char('/');
    while (file.size() < 296)
        file += QLatin1Char('x');
    return file + QStringLiteral(".Par");
}

} // namespace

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

    // A path of 300 characters, with '/', with '\\' or with no separator at all, wraps inside a
    // box that stays on the screen.
    void longPathsWrapInsideTheBox_data() {
        QTest::addColumn<QString>("path");
        QString slashes = QStringLiteral("/srv/sites");
        while (slashes.size() < 296)
            slashes += QStringLiteral("/cabinet_north_12");
        QTest::newRow("slashes") << slashes.left(296) + QStringLiteral(".Par");
        QTest::newRow("backslashes")
            << QString(slashes).replace(QLatin1Char('/'), QLatin1Char('\\')).left(296) +
                   QStringLiteral(".Par");
        QTest::newRow("one long name") << QString(296, QLatin1Char('x')) + QStringLiteral(".Par");
    }
    void longPathsWrapInsideTheBox() {
        QFETCH(QString, path);
        QCOMPARE(path.size(), 300);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(screen.size(), QSize(1024, 768));
        const QString text =
            QStringLiteral("文件 %1 中缺少 [PORT1]、[PORT2] 节，这些字段已取默认值。").arg(path);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QtPrompts boxes(window.get());
        boxes.setCaption(window->StartupTitle());
        QVERIFY(LookAtBox([&] { boxes.Information(text); },
                          [&](QMessageBox &box) { VerifyWhole(box, text); }));
        QVERIFY(LookAtBox([&] { boxes.PlainMessage(text); },
                          [&](QMessageBox &box) { VerifyWhole(box, text); }));
        QVERIFY(LookAtBox([&] { boxes.AskYesNo(text, {}, Prompts::Default::No); },
                          [&](QMessageBox &box) { VerifyWhole(box, text); }));
    }

    // Under Xvfb with a window manager and TOLVANE_SCREENSHOT=file.png, the questions a user
    // meets before changing a module, as real boxes: the load of a parameter file at a long
    // path (file-longpath.png), the write that would give the module another module's IP and
    // MAC (file-identity.png), and the factory reset (file-reset.png); each box stays on the
    // screen with its text whole.
    void questionsScreenshot() {
        const QString target = qEnvironmentVariable("TOLVANE_SCREENSHOT");
        if (target.isEmpty())
            QSKIP("set TOLVANE_SCREENSHOT to a .png file to take the pictures");
        close();
        auto boxes = std::make_unique<RealBoxes>(nullptr);
        RealBoxes *prompts = boxes.get();
        window = std::make_unique<TfrmModbusTools>(std::move(boxes));
        tolvane::testing::SimProcess sim({"--modules", "3", "--first-ip", "127.0.0.2", "--mac",
                                          "00-00-00-00-00-0A,00-00-00-22-36-78,00-00-00-00-00-0C"});
        QVERIFY(!sim.waitReady().isEmpty());
        window->setSearchAddresses({QStringLiteral("127.0.0.1")});
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTest::mouseClick(w<QToolButton>("btn13"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(w<QLabel>("stat1_panel0")->text(),
                                  QStringLiteral("查找完成,找到3个设备。"), 10000);
        QScreen *screen = QGuiApplication::primaryScreen();
        auto take = [&](const char *name, QMessageBox &box) {
            QVERIFY(screen->grabWindow(0).save(
                QString(target).replace(".png", QStringLiteral("-%1.png").arg(name))));
            VerifyWhole(box, QString(box.text()).remove(QChar(0x200B)));
        };

        QTemporaryDir dir;
        prompts->file = LongPath(dir.path());
        QVERIFY(tolvane::testing::WriteFile(prompts->file, "[Net]\nuIP=127.0.0.4\n"));
        QVERIFY(LookAtBox([&] { QTest::mouseClick(w<QToolButton>("btn2"), Qt::LeftButton); },
                          [&](QMessageBox &box) { take("longpath", box); }));
        QVERIFY(LookAtBox([&] { QTest::mouseClick(w<QToolButton>("btn15"), Qt::LeftButton); },
                          [&](QMessageBox &box) { take("identity", box); }));
        QVERIFY(LookAtBox([&] { QTest::mouseClick(w<QToolButton>("btn3"), Qt::LeftButton); },
                          [&](QMessageBox &box) { take("reset", box); }));
        QVERIFY(!sim.err().contains(QStringLiteral("write accepted")));
        QVERIFY(!sim.err().contains(QStringLiteral("factory reset")));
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
