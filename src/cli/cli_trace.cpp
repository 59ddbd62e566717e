#include "cli_trace.h"

#include "cli/cli_runner.h"
#include "platform/serial_trace.h"
#include "platform/udp_trace.h"

namespace tolvane::cli {

CliTrace::CliTrace(const QString &file) {
    try {
        UdpTrace::Start(file);
        SerialTrace::Start(SerialTracePath(file), SerialTrace::Mode::Create);
    } catch (const TraceError &e) {
        UdpTrace::Stop();
        throw CliExit{kFailed, QString::fromUtf8(e.what())};
    }
}

CliTrace::~CliTrace() {
    SerialTrace::Stop();
    UdpTrace::Stop();
}

} // namespace tolvane::cli
