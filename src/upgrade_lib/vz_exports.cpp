// The library's exported entry points and its lifetime. Every object the library makes hangs
// off one heap record, so that VzDll_Shutdown can take all of it down before the host unloads
// the code; nothing here has a static destructor.
#include "upgrade_lib/vz_exports.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include <QCoreApplication>
#include <QDataStream>
#include <QEvent>
#include <QPointer>
#include <QSerialPort>
#include <QWidget>

#include "platform/language.h"
#include "platform/serial_trace.h"
#include "upgrade_lib/upgrade_window.h"

namespace {

using tolvane::upgrade::TfrmUpgrade;

struct LibraryState {
    QPointer<TfrmUpgrade> frmUpgrade;
    QPointer<QWidget> frmVz;
    std::optional<TfrmUpgrade::CarriedWork> carried; // for the window not made yet
};

// The block another copy of this library reads: a format number, then the texts.
constexpr quint32 kWorkFormat = 1;

QByteArray EncodeWork(const TfrmUpgrade::CarriedWork &work) {
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kWorkFormat << work.log << work.firmwareFile;
    return block;
}

std::optional<TfrmUpgrade::CarriedWork> DecodeWork(const QByteArray &block) {
    QDataStream in(block);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 format = 0;
    TfrmUpgrade::CarriedWork work;
    in >> format >> work.log >> work.firmwareFile;
    if (in.status() != QDataStream::Ok || format != kWorkFormat)
        return std::nullopt;
    return work;
}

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
    } catch (const tolvane::Failure &) {
        // The host checked the file at start; if it went away since, run without a trace.
    }
}

LibraryState &State() {
    if (!g_state) {
        g_state = new LibraryState;
        // The host's translators serve this copy's texts below the window too.
        tolvane::UseApplicationTranslators();
        StartSerialTrace();
    }
    return *g_state;
}

TfrmUpgrade *UpgradeWindow() {
    LibraryState &state = State();
    if (!state.frmUpgrade) {
        state.frmUpgrade = new TfrmUpgrade; // runs setUp
        if (state.carried) {
            state.frmUpgrade->takeOver(*state.carried);
            state.carried.reset();
        }
    }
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

std::int32_t VzDll_SaveWork(char *buffer, std::int32_t size) {
    if (!g_state || !g_state->frmUpgrade)
        return 0;
    const QByteArray block = EncodeWork(g_state->frmUpgrade->carriedWork());
    if (block.size() > INT32_MAX)
        return 0;
    const auto length = static_cast<std::int32_t>(block.size());
    if (buffer && size >= length)
        std::memcpy(buffer, block.constData(), static_cast<std::size_t>(length));
    return length;
}

std::int32_t VzDll_RunningTransfer(char *buffer, std::int32_t size) {
    if (!g_state || !g_state->frmUpgrade)
        return 0;
    const QByteArray text = g_state->frmUpgrade->runningTransferText().toUtf8();
    if (text.isEmpty() || text.size() > INT32_MAX)
        return 0;
    const auto length = static_cast<std::int32_t>(text.size());
    if (buffer && size >= length)
        std::memcpy(buffer, text.constData(), static_cast<std::size_t>(length));
    return length;
}

void VzDll_TakeOverWork(const char *data, std::int32_t size) {
    if (!QCoreApplication::instance() || !data || size <= 0)
        return;
    const auto work = DecodeWork(QByteArray(data, size));
    if (!work)
        return;
    LibraryState &state = State();
    if (state.frmUpgrade)
        state.frmUpgrade->takeOver(*work);
    else
        state.carried = *work;
}

} // extern "C"
