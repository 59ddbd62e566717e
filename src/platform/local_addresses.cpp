#include "local_addresses.h"

#include <QNetworkInterface>
#include <algorithm>

namespace tolvane {

QStringList HostIpv4Addresses() {
    auto interfaces = QNetworkInterface::allInterfaces();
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

QStringList ListLocalAddresses() {
    const QString override = qEnvironmentVariable("TOLVANE_LOCAL_ADDRESSES").trimmed();
    if (override.isEmpty())
        return HostIpv4Addresses();
    QStringList result;
    for (const QString &part : override.split(QLatin1Char(','), Qt::SkipEmptyParts))
        result << part.trimmed();
    return result;
}

} // namespace tolvane
