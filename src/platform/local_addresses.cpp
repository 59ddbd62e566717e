/*
 * Gathers the host's IPv4 addresses from Qt's interface list, either as an ordered list of texts
 * or as per-interface entries with netmask and broadcast. It also answers which netmask covers a
 * given address. An environment variable can replace the address list that ListLocalAddresses
 * hands to callers.
 */
#include "local_addresses.h"

#include <QNetworkInterface>
#include <algorithm>

namespace tolvane {

QStringList HostIpv4Addresses() {
    auto interfaces = QNetworkInterface::allInterfaces();
    // Interfaces are ordered by index, so the list does not depend on the order in which the
    // system reports them.
    std::stable_sort(interfaces.begin(), interfaces.end(),
                     [](const QNetworkInterface &a, const QNetworkInterface &b) {
                         return a.index() < b.index();
                     });
    QStringList result;
    for (const QNetworkInterface &iface : interfaces) {
        if (!(iface.flags() & QNetworkInterface::IsUp))
            continue;
        QList<quint32> mine;
        for (const QNetworkAddressEntry &entry : iface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                mine.push_back(entry.ip().toIPv4Address());
        std::sort(mine.begin(), mine.end());
        for (quint32 ip : mine)
            result << QHostAddress(ip).toString();
    }
    return result;
}

std::vector<LocalIpv4Entry> LocalIpv4Entries() {
    std::vector<LocalIpv4Entry> result;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (!(iface.flags() & QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                result.push_back(
                    {iface.name(), entry.ip().toString(), entry.netmask().toString(),
                     entry.broadcast().isNull() ? QString() : entry.broadcast().toString()});
    }
    return result;
}

QString NetmaskOf(const QString &address) {
    const QHostAddress wanted(address.trimmed());
    if (wanted.protocol() != QAbstractSocket::IPv4Protocol)
        return {};
    const std::vector<LocalIpv4Entry> entries = LocalIpv4Entries();
    for (const LocalIpv4Entry &e : entries)
        if (QHostAddress(e.address) == wanted)
            return e.netmask;
    for (const LocalIpv4Entry &e : entries) {
        const quint32 mask = QHostAddress(e.netmask).toIPv4Address();
        if ((QHostAddress(e.address).toIPv4Address() & mask) == (wanted.toIPv4Address() & mask))
            return e.netmask;
    }
    return {};
}

QStringList ListLocalAddresses() {
    const QString override = qEnvironmentVariable("TOLVANE_LOCAL_ADDRESSES").trimmed();
    if (override.isEmpty())
        return HostIpv4Addresses();
    QStringList result;
    // Each part is only trimmed, not parsed as an address.
    for (const QString &part : override.split(QLatin1Char(','), Qt::SkipEmptyParts))
        result << part.trimmed();
    return result;
}

} // namespace tolvane
