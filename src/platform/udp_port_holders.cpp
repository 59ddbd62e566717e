/*
 * Finds the sockets bound to a UDP port, and the processes that hold them, by reading /proc.
 * UdpPortUses first collects the matching rows of the IPv4 and then the IPv6 socket table, each
 * with its socket inode. It then reads the descriptor links of every numeric /proc entry and
 * attaches that process to each use whose "socket:[inode]" link matches. Only inodes found in the
 * tables are looked for, so the table scan must come first.
 */
#include "platform/udp_port_holders.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <arpa/inet.h>
#include <unistd.h>

namespace tolvane {

namespace {

// "0100007F" as the kernel prints an IPv4 address: the 32-bit value in host byte order.
QString Ipv4FromProc(const QString &hex) {
    // Traced on little-endian: "0100007F" parses to 0x0100007F, and ntohl gives 0x7F000001, which
    // is 127.0.0.1.
    return QHostAddress(ntohl(static_cast<quint32>(hex.toULong(nullptr, 16)))).toString();
}

// 32 hex digits: four 32-bit words, each printed as a host-order integer.
QString Ipv6FromProc(const QString &hex) {
    Q_IPV6ADDR bytes{};
    for (int word = 0; word < 4; ++word) {
        const quint32 network =
            ntohl(static_cast<quint32>(hex.mid(word * 8, 8).toULong(nullptr, 16)));
        for (int k = 0; k < 4; ++k)
            bytes[word * 4 + k] = static_cast<quint8>(network >> (24 - 8 * k));
    }
    return QLatin1Char('[') + QHostAddress(bytes).toString() + QLatin1Char(']');
}

// The target of a /proc/PID/fd link, e.g. "socket:[1234]"; empty when it cannot be read.
QString LinkTarget(const QString &path) {
    char buffer[128];
    const ssize_t size = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    // readlink adds no terminator, so size bounds the text. A failure (-1) or an empty link gives
    // an empty string, which matches no socket.
    return size > 0 ? QString::fromLatin1(buffer, size) : QString();
}

void ReadTable(const QString &path, unsigned port, bool ipv6, std::vector<UdpPortUse> &uses) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    file.readLine(); // header
    while (!file.atEnd()) {
        const QStringList fields =
            QString::fromLatin1(file.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Field 1 is the local "address:port" and field 9 the inode, so shorter rows cannot be
        // used.
        if (fields.size() < 10)
            continue;
        const QStringList local = fields[1].split(QLatin1Char(':'));
        // The port is printed in hex: port 5000 appears as "1388".
        if (local.size() != 2 || local[1].toUInt(nullptr, 16) != port)
            continue;
        UdpPortUse use;
        use.localAddress = ipv6 ? Ipv6FromProc(local[0]) : Ipv4FromProc(local[0]);
        use.inode = fields[9].toULongLong();
        uses.push_back(use);
    }
}

} // namespace

std::vector<UdpPortUse> UdpPortUses(unsigned port) {
    std::vector<UdpPortUse> uses;
    ReadTable(QStringLiteral("/proc/net/udp"), port, false, uses);
    ReadTable(QStringLiteral("/proc/net/udp6"), port, true, uses);
    // With no matching sockets, the walk over every process is skipped.
    if (uses.empty())
        return uses;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        const QDir fds(proc.filePath(entry + QStringLiteral("/fd")));
        // Another user's process: its descriptors cannot be read, and it is skipped.
        for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            const QString link = LinkTarget(fds.filePath(fd));
            for (UdpPortUse &use : uses) {
                if (link != QStringLiteral("socket:[%1]").arg(use.inode))
                    continue;
                QFile comm(proc.filePath(entry + QStringLiteral("/comm")));
                QString name;
                if (comm.open(QIODevice::ReadOnly))
                    name = QString::fromLocal8Bit(comm.readAll()).trimmed();
                // A process is added once per matching descriptor, so it can appear more than once
                // within one use.
                use.processes.push_back({pid, name});
            }
        }
    }
    return uses;
}

} // namespace tolvane
