#pragma once
#include <QStringList>

namespace tolvane {

// The IPv4 addresses of the interfaces that are up, loopback included, ordered by interface
// index and then address so that repeated searches walk them alike. When the environment
// variable TOLVANE_LOCAL_ADDRESSES holds a comma-separated list, that list is used instead
// (for demos on a machine whose own networks must stay quiet).
QStringList ListLocalAddresses();

// The host's own list, ignoring the environment.
QStringList HostIpv4Addresses();

} // namespace tolvane
