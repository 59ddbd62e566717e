#pragma once
// What the upgrade window's tests read and press on a window, by the widgets' design names.
#include <QColor>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QtTest>

namespace tolvane::testing {

inline constexpr int kTransferLimitMs = 30000; // safety net only

inline QStringList LogLines(QWidget *window) {
    return window->findChild<QPlainTextEdit *>("mmo1")->toPlainText().split(u'\n');
}

inline QColor IndicatorColour(QWidget *window) {
    return window->findChild<QWidget *>("shp7")->palette().color(QPalette::Window);
}

inline void Click(QWidget *window, const char *button) {
    auto *b = window->findChild<QPushButton *>(button);
    QVERIFY2(b, button);
    QTest::mouseClick(b, Qt::LeftButton);
}

} // namespace tolvane::testing
