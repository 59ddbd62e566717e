// The window on a 1024 x 768 screen (the offscreen platform configured with that one screen):
// centred where it fits, never with its title bar or menus outside the screen.
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QToolButton>
#include <QtTest>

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
};

QTEST_MAIN(WindowPlacementTest)
#include "test_window_placement.moc"
