#pragma once
// A stand-in module that answers searches and nothing else, for what the tool does when a module
// it found never confirms a command.
#include <QByteArray>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <array>
#include <cstdint>

#include "protocol/ipv4_text.h"
#include "protocol/module_params.h"

namespace tolvane::testing {

// Its block names `ip` (version 52, port 1's remote address 127.0.0.1). It shares the module
// port on every address, since a search is broadcast to the loopback network; a command sent
// to `ip` reaches it too and is ignored. It answers from `ip`, as a module answers from its own
// address (from another port, as some modules do).
class SearchOnlyModule {
  public:
    explicit SearchOnlyModule(const std::array<std::uint8_t, 4> &ip) {
        block_.setIp(offs::Ip, ip);
        block_.setU16(offs::Version, 52);
        block_.setIp(offs::socket(1) + offs::SockRemoteIp, {127, 0, 0, 1});
        bound_ = socket_.bind(QHostAddress::AnyIPv4, 1501, QUdpSocket::ShareAddress) &&
                 answers_.bind(QHostAddress(Ipv4Address{ip}.value()), 0);
        QObject::connect(&socket_, &QUdpSocket::readyRead, [this] {
            while (socket_.hasPendingDatagrams()) {
                const QNetworkDatagram d = socket_.receiveDatagram();
                if (d.data() == QByteArray("\x55\xAA\x01\x04\x03\x0D\x0A", 7))
                    answers_.writeDatagram(
                        QByteArray(reinterpret_cast<const char *>(block_.bytes.data()), 210),
                        d.senderAddress(), static_cast<quint16>(d.senderPort()));
            }
        });
    }
    bool bound() const { return bound_; }

  private:
    ModuleParams block_;
    QUdpSocket socket_;
    QUdpSocket answers_;
    bool bound_ = false;
};

} // namespace tolvane::testing
