/*
 * Writes the process-wide serial trace: Start opens the file through OpenTraceFile into the shared
 * descriptor fd_, Sent and Received format one line per frame or chunk only while fd_ is open, and
 * Stop closes it. Each line is built whole in memory and handed to the system in a single write.
 */
#include "serial_trace.h"

#include "platform/trace_file.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace tolvane {

namespace {

bool WriteAll(int fd, const QByteArray &text) {
    // O_APPEND puts each call's bytes at the end in one piece.
    return ::write(fd, text.constData(), static_cast<std::size_t>(text.size())) == text.size();
}

QByteArray UtcTimeNow() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    // Whole seconds go to gmtime_r and the remainder becomes the six-digit fraction, zero-padded,
    // so 45 µs past the second prints as .000045.
    const std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[48];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    std::snprintf(text + length, sizeof text - length, ".%06lld",
                  static_cast<long long>(micros % 1'000'000));
    return QByteArray(text);
}

} // namespace

// -1 means off; active(), Sent and Received test only this.
int SerialTrace::fd_ = -1;

QString SerialTracePath(const QString &traceFile) {
    return traceFile + QStringLiteral(".serial.txt");
}

void SerialTrace::Start(const QString &path, Mode mode) {
    Stop();
    const int fd = OpenTraceFile(path, mode == Mode::Create);
    if (mode == Mode::Create &&
        !WriteAll(fd, "# UTC time, TX (to the bootloader) or RX (from it), baud rate, bytes\n")) {
        // errno is saved first because close may change it.
        const int errnum = errno;
        ::close(fd);
        throw TraceFileError(path, errnum);
    }
    fd_ = fd;
}

void SerialTrace::Stop() {
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
}

void SerialTrace::Write(const char *direction, qint32 baud, const QByteArray &bytes) {
    QByteArray line = UtcTimeNow();
    line += ' ';
    line += direction;
    line += ' ';
    line += QByteArray::number(baud);
    line += ' ';
    // Bytes 0x0a 0xff become "0A FF".
    line += bytes.toHex(' ').toUpper();
    line += '\n';
    // A full disk must not stop the transfer; the trace then ends short.
    (void)WriteAll(fd_, line);
}

} // namespace tolvane
