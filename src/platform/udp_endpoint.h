#pragma once
// The tool's one UDP endpoint: re-bound to (local address, 10006) before every send, so
// answers come back through the binding of the most recent request.
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <memory>
#include <stdexcept>

#include "link/datagrams.h"

class QUdpSocket;

namespace tolvane {

// A binding or a send that failed; the text names the address and the system's reason.
class EndpointError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class UdpEndpoint : public QObject {
    Q_OBJECT
  public:
    explicit UdpEndpoint(QObject *parent = nullptr);
    ~UdpEndpoint() override;

    // Start-up binding on the loopback address at the tool port.
    void OpenEndpoint();
    // Replaces the binding by (address, 10006). Throws EndpointError; then stays inactive.
    void RebindEndpoint(const QString &localAddress);
    // Re-binds to the local address and broadcasts the search request from it.
    void SendSearch(const QString &localAddress);
    // Re-binds to bindAddress and sends the datagram to (moduleIp, 1501).
    void SendToModule(const QString &bindAddress, const QString &moduleIp, const Bytes &datagram);
    // Sends through the binding in place, re-binding to bindAddress only when inactive.
    void SendThroughBinding(const QString &bindAddress, const QString &moduleIp,
                            const Bytes &datagram);
    void CloseEndpoint();

    bool isActive() const;
    QString boundAddress() const;
    quint16 boundPort() const;

    // Where a search sent from this local address goes: the limited broadcast, except from a
    // loopback address, whose broadcast is the loopback network's own.
    static QHostAddress SearchDestination(const QHostAddress &localAddress);

  signals:
    // One received datagram, delivered on the owning thread, one at a time.
    void datagramReceived(const QByteArray &datagram);

  private:
    void bindTo(const QHostAddress &address, const QString &text);
    void send(const QHostAddress &to, const QString &toText, const Bytes &datagram);
    void readPending();

    std::unique_ptr<QUdpSocket> socket_;
};

// Parses an IPv4 address text as the tool's fields hold it; throws EndpointError naming it.
QHostAddress ParseIpv4(const QString &text, const char *role);

} // namespace tolvane
