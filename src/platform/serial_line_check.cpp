/*
 * Classifies a path first by stat and then, for character devices, by whether tcgetattr accepts
 * it. It returns a sentence when the path is clearly no serial line.
 */
#include "platform/serial_line_check.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace tolvane {

namespace {

// Linux's virtual consoles: major 4, minors 0-63 (64 and up are the serial ports ttyS*).
constexpr unsigned kTtyMajor = 4;
constexpr unsigned kFirstSerialMinor = 64;

} // namespace

std::optional<QString> NotASerialLine(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // A path that stat cannot examine is left for the later open to report.
    if (::stat(name.constData(), &st) != 0)
        return std::nullopt;
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("%1 是一个文件夹，不是串口。").arg(path);
    if (S_ISREG(st.st_mode))
        return QStringLiteral("%1 是一个普通文件，不是串口。").arg(path);
    if (!S_ISCHR(st.st_mode))
        return QStringLiteral("%1 不是字符设备，不是串口。").arg(path);
    // /dev/tty1 (4,1) is refused here, while /dev/ttyS0 (4,64) passes on.
    if (::major(st.st_rdev) == kTtyMajor && ::minor(st.st_rdev) < kFirstSerialMinor)
        return QStringLiteral("%1 是虚拟控制台，不是串口。").arg(path);
    // O_NONBLOCK keeps the open from waiting on modem lines, and O_NOCTTY keeps the device from
    // becoming the controlling terminal.
    const int fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    termios settings{};
    const bool terminal = ::tcgetattr(fd, &settings) == 0;
    ::close(fd);
    if (!terminal)
        return QStringLiteral("%1 不是终端设备，不是串口。").arg(path);
    return std::nullopt;
}

} // namespace tolvane
