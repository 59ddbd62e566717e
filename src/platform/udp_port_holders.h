#pragma once
// Who holds a UDP port on this host, read from /proc: the sockets bound to it and, where this
// user may look, the processes that have them open.
#include <QString>
#include <vector>

namespace tolvane {

struct ProcessRef {
    int pid = 0;
    QString name; // /proc/PID/comm
};

struct UdpPortUse {
    QString localAddress; // as bound, e.g. 127.0.0.1 or 0.0.0.0 (IPv6 in brackets)
    unsigned long long inode = 0;
    // Empty when the socket belongs to a process this user cannot inspect.
    std::vector<ProcessRef> processes;
};

// The sockets bound to `port` in /proc/net/udp and /proc/net/udp6, with their processes.
std::vector<UdpPortUse> UdpPortUses(unsigned port);

} // namespace tolvane
