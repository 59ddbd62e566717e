/*
 * Starts the window's trace when the environment variable names a file: checks the files, starts
 * the UDP capture and creates the serial text. A Failure undoes the capture, unsets the variable
 * and keeps a warning.
 */
#include "window_trace.h"

#include "platform/serial_trace.h"
#include "platform/udp_trace.h"
#include "platform/language.h"

namespace tolvane {

WindowTrace::WindowTrace() {
    const QString file = qEnvironmentVariable(kTraceEnvironment);
    if (file.isEmpty())
        return;
    try {
        CheckTraceFiles(file);
        UdpTrace::Start(file);
        // Created here and closed again: the upgrade library appends to it.
        SerialTrace::Start(SerialTracePath(file), SerialTrace::Mode::Create);
        SerialTrace::Stop();
    } catch (const Failure &e) {
        // The UDP capture may already run when only the serial text failed.
        UdpTrace::Stop();
        qunsetenv(kTraceEnvironment);
        warning_ =
            QTr("TfrmModbusTools", "%1\n本次运行不记录跟踪。").arg(QString::fromUtf8(e.what()));
    }
}

WindowTrace::~WindowTrace() {
    UdpTrace::Stop();
}

} // namespace tolvane
