/*
 * Gathers the system's serial port names and the TOLVANE_SERIAL_PORTS paths into one sorted list
 * without repeats.
 */
#include "serial_port_list.h"

#include <QSerialPortInfo>

namespace tolvane {

void FillSerialPortList(QStringList &list) {
    list.clear();
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        list << info.portName();
    const QString extra = qEnvironmentVariable("TOLVANE_SERIAL_PORTS");
    // Empty parts and entries of blanks only are skipped.
    for (const QString &path : extra.split(u':', Qt::SkipEmptyParts)) {
        if (!path.trimmed().isEmpty())
            list << path.trimmed();
    }
    list.sort();
    list.removeDuplicates();
}

} // namespace tolvane
