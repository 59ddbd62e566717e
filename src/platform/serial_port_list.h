#pragma once
// The names offered in the port list: the system's serial ports plus the paths named in
// TOLVANE_SERIAL_PORTS (colon-separated), so that a pseudo-terminal can be chosen in tests and
// demonstrations.
#include <QStringList>

namespace tolvane {

// Replaces the entries of `list` by the port names, sorted alphabetically (so ttyS10 comes
// before ttyS2), each once. Every name is one SerialPort::Open accepts.
void FillSerialPortList(QStringList &list);

} // namespace tolvane
