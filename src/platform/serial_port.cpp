#include "serial_port.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QThread>
#include <chrono>
#include <termios.h>
#include <unistd.h>

#include "platform/serial_trace.h"

namespace tolvane {

namespace {

constexpr int kWriteWaitMs = 2000;
// 8N1: a start bit, eight data bits and a stop bit per byte.
constexpr qint64 kBitsPerByte = 10;

qint64 NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString DevicePath(const QString &name) {
    return name.startsWith(u'/') ? name : QStringLiteral("/dev/") + name;
}

} // namespace

QString SerialOpenErrorText(const QString &name, int qtError, const QString &qtErrorText) {
    switch (qtError) {
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("串口 %1 不存在。请检查端口名称，并确认设备已连接。").arg(name);
    case QSerialPort::PermissionError:
        // Qt reports a port held by another program the same way as one we may not open.
        if (::access(DevicePath(name).toLocal8Bit().constData(), R_OK | W_OK) != 0)
            return QStringLiteral("没有权限打开串口 %1。请把当前用户加入 dialout 组"
                                  "（sudo usermod -aG dialout $USER），然后重新登录。")
                .arg(name);
        return QStringLiteral("串口 %1 正被其他程序占用。请关闭占用它的程序后再试。").arg(name);
    default:
        return QStringLiteral("无法打开串口 %1：%2").arg(name, qtErrorText);
    }
}

SerialPort::SerialPort(QObject *parent) : QObject(parent) {
    silence_.setSingleShot(true);
    silence_.setTimerType(Qt::PreciseTimer);
    silence_.setInterval(kChunkSilenceMs);
    connect(&silence_, &QTimer::timeout, this, &SerialPort::endChunk);
}

SerialPort::~SerialPort() {
    Close();
}

void SerialPort::Open(const QString &name, qint32 baud) {
    Close();
    auto *port = new QSerialPort(this);
    port->setPortName(name);
    port->setBaudRate(baud);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (!port->open(QIODevice::ReadWrite)) {
        const QString text = SerialOpenErrorText(name, port->error(), port->errorString());
        delete port;
        throw Failure(ProblemKind::DeviceFailed, text.toStdString());
    }
    // DTR and RTS on, as the bootloader's line expects; a pseudo-terminal has no modem lines
    // and refuses them, which must not fail the open.
    port->setDataTerminalReady(true);
    port->setRequestToSend(true);
    // Bytes the peer sent while nobody had the port open are from an earlier exchange.
    port->clear(QSerialPort::Input);
    port->clearError();
    connect(port, &QSerialPort::readyRead, this, &SerialPort::readAvailable);
    connect(port, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) { onError(error); });
    port_ = port;
    name_ = name;
    baud_ = baud;
    lineFreeAtNs_ = NowNs();
}

void SerialPort::Close() {
    if (!port_)
        return;
    Drain();
    Detach(); // Drain may have found the port lost and detached it already
}

void SerialPort::Detach() {
    silence_.stop();
    pending_.clear();
    ready_.clear();
    if (!port_)
        return;
    QSerialPort *port = port_;
    port_ = nullptr;
    port->disconnect(this);
    port->close();
    // Deleting later keeps the port alive while one of its own signals is on the stack.
    port->deleteLater();
}

bool SerialPort::isOpen() const {
    return port_ != nullptr;
}

bool SerialPort::Write(const QByteArray &frame) {
    if (!port_ || frame.isEmpty())
        return false;
    // Each call below may report the port lost, which closes it and clears port_.
    if (port_->write(frame) != frame.size() || !port_)
        return false;
    SerialTrace::Sent(baud_, frame);
    // QSerialPort writes from the event loop; a blocking handler (or the program's end) must
    // not keep the frame back.
    port_->flush();
    if (port_ && port_->bytesToWrite() > 0)
        port_->waitForBytesWritten(kWriteWaitMs);
    if (!port_)
        return false;
    const qint64 lineNs = frame.size() * kBitsPerByte * 1'000'000'000LL / baud_;
    lineFreeAtNs_ = std::max(lineFreeAtNs_, NowNs()) + lineNs;
    return true;
}

void SerialPort::Drain() {
    if (!port_)
        return;
    // As in Write, a lost port clears port_ on the way.
    port_->flush();
    if (port_ && port_->bytesToWrite() > 0)
        port_->waitForBytesWritten(kWriteWaitMs);
    if (!port_)
        return;
    ::tcdrain(static_cast<int>(port_->handle()));
    const qint64 waitNs = lineFreeAtNs_ - NowNs();
    if (waitNs > 0)
        QThread::usleep(static_cast<unsigned long>(waitNs / 1000));
}

void SerialPort::readAvailable() {
    if (!port_)
        return;
    pending_ += port_->readAll();
    if (!port_)
        return; // lost while reading
    bool ended = false;
    while (pending_.size() >= kChunkMaxBytes) {
        ready_.push_back(pending_.left(kChunkMaxBytes));
        pending_.remove(0, kChunkMaxBytes);
        ended = true;
    }
    while (!pending_.isEmpty() && findReply_) {
        const std::optional<ReplySpan> reply = findReply_(pending_);
        if (!reply || reply->offset < 0 || reply->size <= 0 ||
            reply->offset + reply->size > pending_.size())
            break;
        if (reply->offset > 0)
            ready_.push_back(pending_.left(reply->offset));
        ready_.push_back(pending_.mid(reply->offset, reply->size));
        pending_.remove(0, reply->offset + reply->size);
        ended = true;
    }
    if (pending_.isEmpty())
        silence_.stop();
    else
        silence_.start();
    if (ended)
        QMetaObject::invokeMethod(this, &SerialPort::deliver, Qt::QueuedConnection);
}

void SerialPort::endChunk() {
    if (pending_.isEmpty())
        return;
    ready_.push_back(pending_);
    pending_.clear();
    deliver();
}

void SerialPort::deliver() {
    if (delivering_)
        return;
    delivering_ = true;
    while (!ready_.empty()) {
        const QByteArray chunk = ready_.front();
        ready_.pop_front();
        SerialTrace::Received(baud_, chunk);
        emit chunkReceived(chunk);
    }
    delivering_ = false;
}

void SerialPort::onError(int error) {
    if (!port_ || error == QSerialPort::NoError)
        return;
    // Modem-line refusals of a pseudo-terminal and read time-outs are no failure of the port.
    if (error != QSerialPort::ResourceError)
        return;
    const QString reason =
        QStringLiteral("串口 %1 出错，已关闭：%2").arg(name_, port_->errorString());
    Detach();
    emit portLost(reason);
}

} // namespace tolvane
