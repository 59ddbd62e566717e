#pragma once
// The tool's one UDP endpoint: re-bound to (local address, 10006) before every send, so
// answers come back through the binding of the most recent request.
//
// Receiving is decoupled from the sockets: a socket's readyRead only queues what arrived, with
// its sender, and the queue is handed to the dispatcher one datagram per event-loop turn, after
// the socket's own callback has returned. A handler may therefore open a modal box or re-bind
// (destroying the socket) without pulling the socket out from under its own signal; datagrams
// that arrive meanwhile wait in the queue until the handler has returned.
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <deque>
#include <memory>
#include <stdexcept>

#include "protocol/datagrams.h"
#include "protocol/ipv4_text.h"
#include "problem/problem.h"

class QUdpSocket;

namespace tolvane {

struct ReceivedDatagram {
    QByteArray data;
    QHostAddress sender;
    quint16 senderPort = 0;
    quint64 serial = 0; // arrival order, counted from 1
};

class UdpEndpoint : public QObject {
    Q_OBJECT
  public:
    // Beyond this many waiting datagrams new ones are dropped: a flood must not grow memory.
    static constexpr std::size_t kMaxQueued = 4096;

    explicit UdpEndpoint(QObject *parent = nullptr);
    ~UdpEndpoint() override;

    // Start-up binding on the loopback address at the tool port.
    void OpenEndpoint();
    // Replaces the binding by (address, 10006). Throws a Failure (DeviceFailed); then stays
    // inactive.
    void RebindEndpoint(const QString &localAddress);
    // Re-binds to the local address and broadcasts the search request from it.
    void SendSearch(const QString &localAddress);
    // Re-binds to bindAddress and sends the datagram to (module, 1501).
    void SendToModule(const QString &bindAddress, const Ipv4Address &module, const Bytes &datagram);
    // Sends through the binding in place, re-binding to bindAddress only when inactive.
    void SendThroughBinding(const QString &bindAddress, const Ipv4Address &module,
                            const Bytes &datagram);
    // Removes the binding (the next send that needs one re-binds); broadcasts still arrive.
    void Deactivate();
    // Releases the binding and stops receiving.
    void CloseEndpoint();

    bool isActive() const;
    QString boundAddress() const;
    quint16 boundPort() const;
    // The serial of the newest datagram taken in (0 before the first).
    quint64 lastArrival() const { return lastSerial_; }
    std::size_t queued() const { return queue_.size(); }
    quint64 dropped() const { return dropped_; }

    // Where a search sent from this local address goes: the limited broadcast, except from a
    // loopback address, whose broadcast is the loopback network's own.
    static QHostAddress SearchDestination(const QHostAddress &localAddress);

  signals:
    // One received datagram, delivered on the owning thread, one at a time.
    void datagramReceived(const tolvane::ReceivedDatagram &datagram);

  private:
    void openBroadcastReceiver(const QString &requested);
    void bindTo(const QHostAddress &address, const QString &text);
    void send(const QHostAddress &to, const QString &toText, const Bytes &datagram);
    void takeIn(QUdpSocket *socket);
    void scheduleDispatch();
    void dispatchNext();

    // Sends, and receives what is addressed to its own address.
    std::unique_ptr<QUdpSocket> socket_;
    // Receive only, on the wildcard address: a Linux socket bound to a unicast address never
    // sees datagrams addressed to a broadcast address, and modules outside the host's subnet
    // answer by broadcast. Unicast goes to the more specific socket above, so no datagram is
    // received twice.
    std::unique_ptr<QUdpSocket> broadcastReceiver_;
    std::deque<ReceivedDatagram> queue_;
    quint64 lastSerial_ = 0;
    quint64 dropped_ = 0;
    bool dispatchScheduled_ = false;
    bool dispatching_ = false;
};

// Parses an IPv4 address text as the tool's fields hold it; throws a Failure (DeviceFailed) naming
// it.
QHostAddress ParseIpv4(const QString &text, const char *role);

} // namespace tolvane
