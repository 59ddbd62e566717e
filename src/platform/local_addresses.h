#pragma once
#include <QString>
#include <QStringList>
#include <vector>

namespace tolvane {

// The IPv4 addresses of the interfaces that are up, loopback included, ordered by interface
// index and then address so that repeated searches walk them alike. When the environment
// variable TOLVANE_LOCAL_ADDRESSES holds a comma-separated list, that list is used instead
// (for demos on a machine whose own networks must stay quiet).
QStringList ListLocalAddresses();

// The host's own list, ignoring the environment.
QStringList HostIpv4Addresses();

// One IPv4 address of an interface that is up.
struct LocalIpv4Entry {
    QString interfaceName;
    QString address;
    QString netmask;
    QString broadcast; // empty when the interface has none (loopback, point-to-point)
};
std::vector<LocalIpv4Entry> LocalIpv4Entries();

// The netmask of a local address: that of the interface address equal to it, else of the
// first one whose subnet holds it (a loopback address other than 127.0.0.1 is served by lo's
// 127.0.0.1/8); empty when none does.
QString NetmaskOf(const QString &address);

} // namespace tolvane
