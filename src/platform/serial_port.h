#pragma once
// The serial port to a module's bootloader: 8 data bits, no parity, 1 stop bit at a chosen
// rate; what arrives is handed on in chunks, the way the bootloader protocol expects it.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include "problem/problem.h"

class QSerialPort;

namespace tolvane {

// A chunk ends after this long without a byte ...
constexpr int kChunkSilenceMs = 100;
// ... or when this many bytes are buffered.
constexpr int kChunkMaxBytes = 2048;

class SerialPort : public QObject {
    Q_OBJECT
  public:
    // Where the first whole reply lies in what has gathered; none yet: nullopt. A reply ends
    // its chunk at once, without waiting for the silence; bytes before it go first, as a chunk
    // of their own, and bytes behind it gather on (text behind a reply in the same read, or
    // the next reply).
    struct ReplySpan {
        qsizetype offset = 0;
        qsizetype size = 0;
    };
    using FindReply = std::function<std::optional<ReplySpan>(const QByteArray &pending)>;

    explicit SerialPort(QObject *parent = nullptr);
    ~SerialPort() override;

    // Closes the port if open, then opens `name` at `baud`, 8N1, no flow control.
    // Throws a Failure (DeviceFailed) with a text for the user; the port is closed then.
    void Open(const QString &name, qint32 baud);
    // Drains what was written, then closes. Bytes still gathered are dropped.
    void Close();
    bool isOpen() const;
    QString portName() const { return name_; }
    qint32 baudRate() const { return baud_; }

    // Hands the frame to the system at once. False (nothing sent) when closed or empty.
    bool Write(const QByteArray &frame);
    // Waits until written bytes have left: the system's queue empty and, because a
    // pseudo-terminal takes bytes at once, the time they need on a real line passed.
    void Drain();

    // Empty: chunks end by silence or size only.
    void setReplyFinder(FindReply findReply) { findReply_ = std::move(findReply); }

  signals:
    // One chunk, on the owning thread, one at a time: a handler that opens a modal dialog
    // holds back the next chunk until it returns.
    void chunkReceived(const QByteArray &chunk);
    // The port failed while open (the device went away); it is closed now.
    void portLost(const QString &reason);

  private:
    void readAvailable();
    void onError(int error);
    void endChunk();
    void deliver();
    // Closes and lets go of the QSerialPort; what was gathered is dropped.
    void Detach();

    QSerialPort *port_ = nullptr;
    QString name_;
    qint32 baud_ = 0;
    QByteArray pending_;
    QTimer silence_;
    FindReply findReply_;
    std::deque<QByteArray> ready_;
    bool delivering_ = false;
    // When the bytes written so far are through a real line at the current rate.
    qint64 lineFreeAtNs_ = 0;
};

// The text shown when `name` cannot be opened, for the system's `error` while opening.
QString SerialOpenErrorText(const QString &name, int qtError, const QString &qtErrorText);

} // namespace tolvane
