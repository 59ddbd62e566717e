#pragma once
// The upgrade window built straight from its code with scripted prompts, as the tests that link
// it in directly use it, and the simulated bootloader it connects to.
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "support/scripted_prompts.h"
#include "support/sim_process.h"
#include "upgrade_lib/upgrade_window.h"
#include "upgrade_lib/window_probe.h"

namespace tolvane::testing {

template <class Prompts = ScriptedPrompts> class UpgradeWindowFixture {
  protected:
    // The read-back password lives in a settings file of this test only.
    void useOwnSettings() {
        QVERIFY(dir.isValid());
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    }

    void openWindow() {
        prompts = std::make_unique<Prompts>();
        window = std::make_unique<upgrade::TfrmUpgrade>(prompts.get(), nullptr);
        window->ShowOwnWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void closeWindow() {
        window.reset();
        prompts.reset();
        sim.reset();
        qunsetenv("TOLVANE_SERIAL_PORTS");
    }

    void StartBootsim(const QStringList &extra = {}) { testing::StartBootsim(sim, port, extra); }
    void Connect() { ConnectTo(window.get(), port, &upgrade::TfrmUpgrade::FillSerialPortList); }
    // The window's log and the simulated bootloader's events, for a failure message.
    QString Trace() { return LogAndBootsimEvents(window.get(), sim.get()); }

    QTemporaryDir dir;
    std::unique_ptr<Prompts> prompts;
    std::unique_ptr<upgrade::TfrmUpgrade> window;
    std::unique_ptr<SimProcess> sim;
    QString port;
};

} // namespace tolvane::testing
