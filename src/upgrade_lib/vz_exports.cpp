// The library's exported entry points and its lifetime. Every object the library makes hangs
// off one heap record, so that VzDll_Shutdown can take all of it down before the host unloads
// the code; nothing here has a static destructor.
#include "upgrade_lib/vz_exports.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSerialPort>
#include <QWidget>

#include "platform/serial_trace.h"
#include "upgrade_lib/upgrade_window.h"

namespace {

using tolvane::upgrade::TfrmUpgrade;

struct LibraryState {
    QPointer<TfrmUpgrade> frmUpgrade;
    QPointer<QWidget> frmVz;
};

LibraryState *g_state = nullptr;

// The host's trace (TOLVANE_TRACE): this copy appends its serial frames to the text the host
// created. The host removes the variable when the trace cannot be written.
void StartSerialTrace() {
    const QString file = qEnvironmentVariable(tolvane::kTraceEnvironment);
    if (file.isEmpty())
        return;
    try {
        tolvane::SerialTrace::Start(tolvane::SerialTracePath(file),
                                    tolvane::SerialTrace::Mode::Append);
    } catch (const tolvane::TraceError &) {
        // The host checked the file at start; if it went away since, run without a trace.
    }
}

LibraryState &State() {
    if (!g_state) {
        g_state = new LibraryState;
        StartSerialTrace();
    }
    return *g_state;
}

TfrmUpgrade *UpgradeWindow() {
    LibraryState &state = State();
    if (!state.frmUpgrade)
        state.frmUpgrade = new TfrmUpgrade; // runs FormCreate
    return state.frmUpgrade;
}

quintptr Handle(QWidget *widget) {
    return static_cast<quintptr>(widget->effectiveWinId());
}

} // namespace

extern "C" {

quintptr Show_VzDllForm_INPannel(quintptr hostHandle) {
    if (!QCoreApplication::instance())
        return 0;
    QWidget *host = QWidget::find(static_cast<WId>(hostHandle));
    if (!host)
        return 0;
    TfrmUpgrade *window = UpgradeWindow();
    window->EmbedInto(host);
    return Handle(window);
}

void Show_VzDllForm_Resize(std::int32_t width, std::int32_t height) {
    if (!g_state || !g_state->frmUpgrade)
        return;
    TfrmUpgrade *window = g_state->frmUpgrade;
    window->resize(width, window->height());
    window->resize(width, height);
}

quintptr Show_VzDllForm(quintptr) {
    if (!QCoreApplication::instance())
        return 0;
    TfrmUpgrade *window = UpgradeWindow();
    window->ShowOwnWindow();
    return Handle(window);
}

quintptr ShowDllForm(quintptr) {
    if (!QCoreApplication::instance())
        return 0;
    LibraryState &state = State();
    if (!state.frmVz) {
        auto *form = new QWidget;
        form->setObjectName(QString::fromLatin1("frmVz"));
        form->setWindowTitle(QString::fromLatin1("frmVz"));
        form->resize(635, 299);
        state.frmVz = form;
    }
    state.frmVz->show();
    return Handle(state.frmVz);
}

void CloseDllForm(void) {
    if (g_state && g_state->frmVz)
        g_state->frmVz->close();
}

void ReSizeDllForm(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}

void VzDll_Shutdown(void) {
    if (!g_state)
        return;
    LibraryState *state = g_state;
    g_state = nullptr;
    // Synchronous deletes: the window takes its timers, dialogs and the serial port (closed)
    // with it; their posted events go with them.
    delete state->frmUpgrade.data();
    delete state->frmVz.data();
    delete state;
    tolvane::SerialTrace::Stop();
    // Deletes our objects may still have scheduled must run while our code is loaded.
    if (QCoreApplication::instance())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::int32_t VzDll_PortOpen(void) {
    if (!g_state || !g_state->frmUpgrade)
        return 0;
    const auto ports = g_state->frmUpgrade->findChildren<QSerialPort *>();
    return std::any_of(ports.begin(), ports.end(), [](const QSerialPort *p) { return p->isOpen(); })
               ? 1
               : 0;
}

} // extern "C"
