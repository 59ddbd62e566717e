#pragma once
// What the upgrade window's tests read and press on a window, by the widgets' design names, and
// the simulated bootloader they connect it to.
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "support/sim_process.h"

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

// An image whose bytes differ from one `run` of bytes to the next as well as within it, so that
// a block out of place shows; `seed` tells images of one test apart.
inline QByteArray TestImage(int size, int seed = 0, int run = 256) {
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = static_cast<char>((i * 13 + i / run + seed) & 0xFF);
    return image;
}

// Starts tolvane-bootsim on a pseudo-terminal of its own, pacing its texts as a module does, and
// makes that terminal the only serial port the window lists.
inline void StartBootsim(std::unique_ptr<SimProcess> &sim, QString &port,
                         const QStringList &extra = {}) {
    sim = std::make_unique<SimProcess>(QStringList{"--text-gap", "120"} + extra);
    port = sim->waitReady();
    QVERIFY2(port.startsWith("/dev/"), qPrintable(port));
    qputenv("TOLVANE_SERIAL_PORTS", port.toLocal8Bit());
}

// Chooses `port` in the window's port list and presses 连接, which enables the read-back.
// `listPorts` fills the list first where the window's code is linked in; a window loaded from
// the library lists the ports itself when it is shown.
inline void ConnectTo(QWidget *window, const QString &port,
                      void (*listPorts)(QComboBox *) = nullptr) {
    auto *ports = window->findChild<QComboBox *>("cbbPort1");
    QVERIFY(ports);
    if (listPorts)
        listPorts(ports);
    ports->setCurrentIndex(ports->findText(port));
    QCOMPARE(ports->currentText(), port);
    Click(window, "btnConnect");
    QVERIFY(window->findChild<QPushButton *>("btnUpload")->isEnabled());
}

// Answers the modal dialog named `name` as soon as it is the active modal widget.
class ModalAnswer {
  public:
    ModalAnswer(const QString &name, std::function<void(QWidget *)> answer)
        : name_(name), answer_(std::move(answer)) {
        poll_.setInterval(20);
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || modal->objectName() != name_)
                return;
            poll_.stop();
            answered_ = true;
            answer_(modal);
        });
        poll_.start();
    }
    bool answered() const { return answered_; }

  private:
    QString name_;
    std::function<void(QWidget *)> answer_;
    QTimer poll_;
    bool answered_ = false;
};

// The window's log and the simulated bootloader's events, for a failure message.
inline QString LogAndBootsimEvents(QWidget *window, SimProcess *sim) {
    return LogLines(window).join(u'\n') + QStringLiteral("\n-- bootloader --\n") +
           (sim ? sim->err() : QString());
}

} // namespace tolvane::testing
