/*
 * Keeps two UDP sockets on the tool port: a wildcard receiver, opened once and kept, and the
 * sending socket socket_, which is replaced on each rebind. Datagrams received on either socket go
 * through takeIn into queue_. scheduleDispatch and dispatchNext then hand them out one per queued
 * event, never while a handler of an earlier one is still running. Sends and receipts are also
 * passed to UdpTrace.
 */
#include "udp_endpoint.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <sys/socket.h>

#include "protocol/ipv4_text.h"
#include "protocol/quote.h"
#include "platform/udp_trace.h"

namespace tolvane {

namespace {
// Hundreds of modules may answer one broadcast within milliseconds.
constexpr int kReceiveBuffer = 4 * 1024 * 1024;

// Both sockets of the endpoint share the tool port.
constexpr auto kShared = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;

void EnlargeReceiveBuffer(QUdpSocket &socket) {
    // A socket that is not open has no descriptor (-1) and is left as it is.
    const int fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0)
        return;
    int size = kReceiveBuffer;
    // The forced variant passes the system cap when we are allowed to; else take what we get.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

Failure BindError(const QString &address, const QString &reason) {
    return Failure(ProblemKind::DeviceFailed,
                   QStringLiteral("无法绑定本机地址 %1 的端口 %2：%3。请确认该地址属于本机，"
                                  "且没有别的程序（例如另一个正在运行的本工具）占用此端口。")
                       .arg(address)
                       .arg(kToolPort)
                       .arg(reason)
                       .toStdString());
}
} // namespace

QHostAddress ParseIpv4(const QString &text, const char *role) {
    // The text is trimmed before parsing, but the message quotes it as typed.
    const auto address = Ipv4Address::FromText(text.trimmed().toStdString());
    if (!address)
        throw Failure(ProblemKind::DeviceFailed,
                      QStringLiteral("%1 %2 不是有效的IPv4地址。")
                          .arg(QString::fromUtf8(role),
                               QString::fromStdString(QuoteValue(text.toStdString())))
                          .toStdString());
    return QHostAddress(address->value());
}

UdpEndpoint::UdpEndpoint(QObject *parent) : QObject(parent) {}

UdpEndpoint::~UdpEndpoint() {
    CloseEndpoint();
}

void UdpEndpoint::OpenEndpoint() {
    // Goes through RebindEndpoint, so the start-up binding also opens the broadcast receiver.
    RebindEndpoint(QString::fromLatin1(kStartupBindAddress));
}

void UdpEndpoint::openBroadcastReceiver(const QString &requested) {
    // The receiver is created once and survives Deactivate and every rebind; only CloseEndpoint
    // removes it.
    if (broadcastReceiver_)
        return;
    // Sharing the port would let a second copy of the tool bind it silently and steal answers.
    // A socket that does not share fails on a port that anyone else holds, shared or not.
    {
        // The probe lives only in this block, so it releases the port before the shared bind
        // below.
        QUdpSocket probe;
        if (!probe.bind(QHostAddress::AnyIPv4, kToolPort, QAbstractSocket::DontShareAddress))
            throw BindError(requested, probe.errorString());
    }
    auto receiver = std::make_unique<QUdpSocket>();
    if (!receiver->bind(QHostAddress::AnyIPv4, kToolPort, kShared))
        throw BindError(requested, receiver->errorString());
    EnlargeReceiveBuffer(*receiver);
    QUdpSocket *raw = receiver.get();
    connect(raw, &QUdpSocket::readyRead, this, [this, raw] { takeIn(raw); });
    // Stored only after a successful bind, so a failure leaves no receiver and the next rebind
    // tries again.
    broadcastReceiver_ = std::move(receiver);
}

void UdpEndpoint::RebindEndpoint(const QString &localAddress) {
    // Dropping the old binding first means any failure below leaves the endpoint inactive.
    Deactivate();
    const QHostAddress address = ParseIpv4(localAddress, "本机地址");
    openBroadcastReceiver(localAddress.trimmed());
    bindTo(address, localAddress.trimmed());
}

void UdpEndpoint::bindTo(const QHostAddress &address, const QString &text) {
    auto socket = std::make_unique<QUdpSocket>();
    if (!socket->bind(address, kToolPort, kShared))
        throw BindError(text, socket->errorString());
    EnlargeReceiveBuffer(*socket);
    QUdpSocket *raw = socket.get();
    connect(raw, &QUdpSocket::readyRead, this, [this, raw] { takeIn(raw); });
    // Assigned only once bound, so socket_ stays null when the bind throws.
    socket_ = std::move(socket);
}

void UdpEndpoint::SendSearch(const QString &localAddress) {
    RebindEndpoint(localAddress);
    // The destination follows the address actually bound, so a loopback binding searches the
    // loopback network.
    const QHostAddress to = SearchDestination(socket_->localAddress());
    send(to, to.toString(), SearchRequest());
}

void UdpEndpoint::SendToModule(const QString &bindAddress, const Ipv4Address &module,
                               const Bytes &datagram) {
    // Re-binds even when already bound to this address, so answers return through the binding of
    // this send.
    RebindEndpoint(bindAddress);
    send(QHostAddress(module.value()), QString::fromStdString(module.text()), datagram);
}

void UdpEndpoint::SendThroughBinding(const QString &bindAddress, const Ipv4Address &module,
                                     const Bytes &datagram) {
    if (!isActive())
        RebindEndpoint(bindAddress);
    send(QHostAddress(module.value()), QString::fromStdString(module.text()), datagram);
}

void UdpEndpoint::send(const QHostAddress &to, const QString &toText, const Bytes &datagram) {
    const QByteArray data(reinterpret_cast<const char *>(datagram.data()),
                          static_cast<qsizetype>(datagram.size()));
    // writeDatagram returns -1 on failure; any count other than the full size throws.
    if (socket_->writeDatagram(data, to, kModulePort) != data.size())
        throw Failure(ProblemKind::DeviceFailed, QStringLiteral("无法发送到 %1:%2：%3")
                                                     .arg(toText)
                                                     .arg(kModulePort)
                                                     .arg(socket_->errorString())
                                                     .toStdString());
    // Only datagrams handed over whole are traced.
    UdpTrace::Record(socket_->localAddress(), socket_->localPort(), to, kModulePort, data);
}

void UdpEndpoint::takeIn(QUdpSocket *socket) {
    // Only queue here: nothing that could show a box or re-bind runs inside readyRead.
    while (socket->hasPendingDatagrams()) {
        QNetworkDatagram datagram = socket->receiveDatagram();
        // An invalid datagram ends this round of reading.
        if (!datagram.isValid())
            break;
        if (UdpTrace::active()) {
            // The address it was sent to, a broadcast address included, where the system says.
            const QHostAddress to = datagram.destinationAddress().isNull()
                                        ? socket->localAddress()
                                        : datagram.destinationAddress();
            // destinationPort is -1 when the system does not report it; the socket's own port
            // stands in then.
            const int toPort = datagram.destinationPort();
            UdpTrace::Record(datagram.senderAddress(), static_cast<quint16>(datagram.senderPort()),
                             to, static_cast<quint16>(toPort >= 0 ? toPort : socket->localPort()),
                             datagram.data());
        }
        // The trace above still records a datagram dropped here. A dropped datagram takes no
        // serial, so serials stay consecutive among queued datagrams.
        if (queue_.size() >= kMaxQueued) {
            ++dropped_;
            continue;
        }
        queue_.push_back({datagram.data(), datagram.senderAddress(),
                          static_cast<quint16>(datagram.senderPort()), ++lastSerial_});
    }
    // One queued call is scheduled for the whole batch; dispatchNext takes one datagram and
    // schedules the next.
    scheduleDispatch();
}

void UdpEndpoint::scheduleDispatch() {
    // dispatchScheduled_ keeps at most one queued call pending.
    if (dispatchScheduled_ || queue_.empty())
        return;
    dispatchScheduled_ = true;
    QMetaObject::invokeMethod(this, &UdpEndpoint::dispatchNext, Qt::QueuedConnection);
}

void UdpEndpoint::dispatchNext() {
    dispatchScheduled_ = false;
    // A handler still running (inside a modal box) finishes before the next datagram.
    if (dispatching_ || queue_.empty())
        return;
    // The datagram leaves the queue before the signal, so a handler that rebinds or takes in more
    // cannot touch it.
    const ReceivedDatagram datagram = std::move(queue_.front());
    queue_.pop_front();
    dispatching_ = true;
    // Done's destructor also runs when the handler throws, so the flag is cleared and the rest of
    // the queue still flows.
    struct Done {
        UdpEndpoint *self;
        ~Done() {
            self->dispatching_ = false;
            self->scheduleDispatch();
        }
    } done{this};
    emit datagramReceived(datagram);
}

void UdpEndpoint::Deactivate() {
    // Safe to destroy at once: a socket's own callback never calls out of the endpoint.
    socket_.reset();
}

void UdpEndpoint::CloseEndpoint() {
    Deactivate();
    // After Deactivate, resetting the receiver stops broadcast reception too.
    broadcastReceiver_.reset();
}

bool UdpEndpoint::isActive() const {
    return socket_ != nullptr;
}

QString UdpEndpoint::boundAddress() const {
    return socket_ ? socket_->localAddress().toString() : QString();
}

quint16 UdpEndpoint::boundPort() const {
    return socket_ ? socket_->localPort() : 0;
}

QHostAddress UdpEndpoint::SearchDestination(const QHostAddress &localAddress) {
    if (localAddress.isLoopback())
        return QHostAddress(QStringLiteral("127.255.255.255"));
    return QHostAddress(QString::fromLatin1(kBroadcastAddress));
}

} // namespace tolvane
