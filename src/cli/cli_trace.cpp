#include "cli_trace.h"

#include "cli/cli_runner.h"
#include "platform/serial_trace.h"
#include "platform/udp_trace.h"

namespace tolvane::cli {

CliTrace::CliTrace(const QString &file) {
    // Both files pass the checks before either is created or emptied.
    CheckTraceFiles(file);
    try {
        UdpTrace::Start(file);
        SerialTrace::Start(SerialTracePath(file), SerialTrace::Mode::Create);
    } catch (const Failure &) {
        UdpTrace::Stop();
        throw; // a trace file that cannot be written: exit 1
    }
}

CliTrace::~CliTrace() {
    SerialTrace::Stop();
    UdpTrace::Stop();
}

} // namespace tolvane::cli
