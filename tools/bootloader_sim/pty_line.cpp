/*
 * Opens a pseudo-terminal pair for the simulated bootloader, keeps both ends open until
 * destruction and reports the rate a client set on the line. Open makes the master non-blocking,
 * opens the slave itself and sets it raw at 115200 baud. Baud then reads the slave's output speed
 * back and maps it to bits per second through SpeedToBaud.
 */
#include "pty_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace tolvane::bootsim {

namespace {

// Only the standard termios constants listed here are known; any other speed yields 0, which Baud
// passes on as an unknown rate.
int SpeedToBaud(speed_t speed) {
    switch (speed) {
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    case B230400:
        return 230400;
    case B460800:
        return 460800;
    case B921600:
        return 921600;
    default:
        return 0;
    }
}

} // namespace

PtyLine::~PtyLine() {
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
}

// Each failure returns at once and leaves any descriptor already opened in master_ or slave_,
// where the destructor closes it.
bool PtyLine::Open(std::string &error) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    const char *name = ::ptsname(master_);
    if (!name) {
        error = std::string("ptsname: ") + std::strerror(errno);
        return false;
    }
    path_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        error = "cannot open " + path_ + ": " + std::strerror(errno);
        return false;
    }
    // Raw mode passes every byte unchanged, with no echo or line editing, so the bootloader sees
    // exactly the client's frames until the client sets its own rate.
    termios tio{};
    if (::tcgetattr(slave_, &tio) != 0) {
        error = std::string("tcgetattr: ") + std::strerror(errno);
        return false;
    }
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    if (::tcsetattr(slave_, TCSANOW, &tio) != 0) {
        error = std::string("tcsetattr: ") + std::strerror(errno);
        return false;
    }
    return true;
}

int PtyLine::Baud() const {
    termios tio{};
    if (::tcgetattr(slave_, &tio) != 0)
        return 0;
    // Only the output speed is read; an input speed set apart from it is not looked at.
    return SpeedToBaud(::cfgetospeed(&tio));
}

} // namespace tolvane::bootsim
