#include "udp_endpoint.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <sys/socket.h>

namespace tolvane {

namespace {
// Hundreds of modules may answer one broadcast within milliseconds.
constexpr int kReceiveBuffer = 4 * 1024 * 1024;

void EnlargeReceiveBuffer(QUdpSocket &socket) {
    const int fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0)
        return;
    int size = kReceiveBuffer;
    // The forced variant passes the system cap when we are allowed to; else take what we get.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}
} // namespace

QHostAddress ParseIpv4(const QString &text, const char *role) {
    QHostAddress address;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !address.setAddress(trimmed) ||
        address.protocol() != QAbstractSocket::IPv4Protocol)
        throw EndpointError(QStringLiteral("%1 “%2” 不是有效的IPv4地址。")
                                .arg(QString::fromUtf8(role), text)
                                .toStdString());
    return address;
}

UdpEndpoint::UdpEndpoint(QObject *parent) : QObject(parent) {}

UdpEndpoint::~UdpEndpoint() {
    CloseEndpoint();
}

void UdpEndpoint::OpenEndpoint() {
    RebindEndpoint(QString::fromLatin1(kStartupBindAddress));
}

void UdpEndpoint::RebindEndpoint(const QString &localAddress) {
    CloseEndpoint();
    const QHostAddress address = ParseIpv4(localAddress, "本机地址");
    bindTo(address, localAddress.trimmed());
}

void UdpEndpoint::bindTo(const QHostAddress &address, const QString &text) {
    auto socket = std::make_unique<QUdpSocket>();
    if (!socket->bind(address, kToolPort, QAbstractSocket::DontShareAddress)) {
        throw EndpointError(
            QStringLiteral("无法绑定本机地址 %1 的端口 %2：%3。请确认该地址属于本机，"
                           "且没有别的程序占用此端口。")
                .arg(text)
                .arg(kToolPort)
                .arg(socket->errorString())
                .toStdString());
    }
    EnlargeReceiveBuffer(*socket);
    connect(socket.get(), &QUdpSocket::readyRead, this, &UdpEndpoint::readPending);
    socket_ = std::move(socket);
}

void UdpEndpoint::SendSearch(const QString &localAddress) {
    RebindEndpoint(localAddress);
    const QHostAddress to = SearchDestination(socket_->localAddress());
    send(to, to.toString(), SearchRequest());
}

void UdpEndpoint::SendToModule(const QString &bindAddress, const QString &moduleIp,
                               const Bytes &datagram) {
    RebindEndpoint(bindAddress);
    send(ParseIpv4(moduleIp, "模块地址"), moduleIp.trimmed(), datagram);
}

void UdpEndpoint::SendThroughBinding(const QString &bindAddress, const QString &moduleIp,
                                     const Bytes &datagram) {
    if (!isActive())
        RebindEndpoint(bindAddress);
    send(ParseIpv4(moduleIp, "模块地址"), moduleIp.trimmed(), datagram);
}

void UdpEndpoint::send(const QHostAddress &to, const QString &toText, const Bytes &datagram) {
    const QByteArray data(reinterpret_cast<const char *>(datagram.data()),
                          static_cast<qsizetype>(datagram.size()));
    if (socket_->writeDatagram(data, to, kModulePort) != data.size())
        throw EndpointError(QStringLiteral("无法发送到 %1:%2：%3")
                                .arg(toText)
                                .arg(kModulePort)
                                .arg(socket_->errorString())
                                .toStdString());
}

void UdpEndpoint::readPending() {
    // A handler may re-bind (and so delete) the socket; stop reading from it then.
    QUdpSocket *socket = socket_.get();
    while (socket && socket == socket_.get() && socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (!datagram.isValid())
            break;
        emit datagramReceived(datagram.data());
    }
}

void UdpEndpoint::CloseEndpoint() {
    if (!socket_)
        return;
    socket_->disconnect(this);
    socket_->close();
    // Deleting later keeps a socket alive while its own readyRead is still on the stack.
    socket_.release()->deleteLater();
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
