// The serial adapter against a real pseudo-terminal: this test holds the master end and plays
// the bootloader's side of the line.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSerialPort>
#include <QTimer>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "platform/serial_port.h"
#include "platform/serial_port_list.h"
#include "support/serial_chunks.h"

using namespace tolvane;

namespace {

// A pseudo-terminal whose slave end stays open (else the master reads EIO once a client
// closes), raw at 115200 like a bootloader's line.
struct PtyPair {
    int master = -1;
    int slave = -1;
    QString path;

    PtyPair() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        path = QString::fromLocal8Bit(::ptsname(master));
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios tio{};
        ::tcgetattr(slave, &tio);
        ::cfmakeraw(&tio);
        ::cfsetspeed(&tio, B115200);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    ~PtyPair() {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
    bool ok() const { return master >= 0 && slave >= 0; }

    void send(const QByteArray &bytes) const {
        ASSERT_EQ(::write(master, bytes.constData(), static_cast<size_t>(bytes.size())),
                  bytes.size());
    }
    // What the client wrote, waiting at most `ms` for the first byte.
    QByteArray receive(int ms = 1000) const {
        QByteArray got;
        pollfd p{master, POLLIN, 0};
        while (::poll(&p, 1, got.isEmpty() ? ms : 20) > 0) {
            char buf[4096];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, n);
        }
        return got;
    }
    // Waits until what was sent is readable at the slave end: the kernel hands it over a
    // moment after the write.
    bool arrived(int ms = 1000) const {
        pollfd p{slave, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    speed_t speed() const {
        termios tio{};
        ::tcgetattr(slave, &tio);
        return ::cfgetispeed(&tio);
    }
};

using tolvane::testing::CollectChunks;

class SerialPortOnPty : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        port.Open(pty.path, 115200);
    }
    PtyPair pty;
    SerialPort port;
};

} // namespace

TEST_F(SerialPortOnPty, OpensAtTheRequestedRateEightNoneOne) {
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.baudRate(), 115200);
    EXPECT_EQ(pty.speed(), static_cast<speed_t>(B115200));
    port.Open(pty.path, 9600);
    EXPECT_EQ(port.portName(), pty.path);
    EXPECT_EQ(pty.speed(), static_cast<speed_t>(B9600));
    termios tio{};
    ::tcgetattr(pty.slave, &tio);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
}

TEST_F(SerialPortOnPty, BytesWithinTheSilenceFormOneChunk) {
    pty.send("ab");
    QTimer::singleShot(30, [&] { pty.send("cd"); });
    const auto chunks = CollectChunks(port, 1);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0], "abcd");
}

TEST_F(SerialPortOnPty, ChunkEndsAfterAHundredMillisecondsOfSilence) {
    QElapsedTimer clock;
    clock.start();
    pty.send("ab");
    QTimer::singleShot(250, [&] { pty.send("."); });
    const auto chunks = CollectChunks(port, 2);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0], "ab");
    EXPECT_EQ(chunks[1], ".");
    EXPECT_GE(clock.elapsed(), 250 + kChunkSilenceMs);
}

TEST_F(SerialPortOnPty, LongBurstIsCutAtTwoThousandFortyEightBytes) {
    QByteArray burst(5000, 'x');
    for (int i = 0; i < burst.size(); ++i)
        burst[i] = static_cast<char>(i % 251);
    pty.send(burst);
    const auto chunks = CollectChunks(port, 3);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].size(), 2048);
    EXPECT_EQ(chunks[1].size(), 2048);
    EXPECT_EQ(chunks[2].size(), 904);
    EXPECT_EQ(chunks[0] + chunks[1] + chunks[2], burst);
}

// Measured against a second line that gets the same bytes at the same moment but knows no
// reply, so that its chunk ends by the silence: the reply's chunks come before that one. The
// byte behind the reply in the same write gathers on and ends by the silence.
TEST_F(SerialPortOnPty, CompleteReplyEndsItsChunkWithoutWaiting) {
    PtyPair silentPty;
    ASSERT_TRUE(silentPty.ok());
    SerialPort silent;
    silent.Open(silentPty.path, 115200);
    // Opened again after the other line, so that a port that waited for the silence too would
    // start its wait second and lose a tie.
    port.Open(pty.path, 115200);
    port.setReplyFinder([](const QByteArray &pending) -> std::optional<SerialPort::ReplySpan> {
        const qsizetype at = pending.indexOf("\r\nOK");
        if (at < 0)
            return std::nullopt;
        return SerialPort::ReplySpan{at, 4};
    });
    pty.send("text\r\nOK.");
    silentPty.send("text\r\nOK.");
    ASSERT_TRUE(pty.arrived());
    ASSERT_TRUE(silentPty.arrived());

    std::vector<QByteArray> chunks;
    std::vector<QByteArray> silentChunks;
    std::vector<std::string> order; // which line each chunk came from, in turn
    QEventLoop loop;
    const auto record = [&](std::vector<QByteArray> &into, const char *line) {
        return [&order, &loop, into = &into, line](const QByteArray &chunk) {
            into->push_back(chunk);
            order.push_back(line);
            if (order.size() >= 4)
                loop.quit();
        };
    };
    QObject::connect(&port, &SerialPort::chunkReceived, &loop, record(chunks, "reply"));
    QObject::connect(&silent, &SerialPort::chunkReceived, &loop, record(silentChunks, "silence"));
    QTimer::singleShot(3000, &loop, &QEventLoop::quit); // a safety net only
    loop.exec();

    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0], "text");
    EXPECT_EQ(chunks[1], "\r\nOK");
    EXPECT_EQ(chunks[2], ".");
    ASSERT_EQ(silentChunks, std::vector<QByteArray>{"text\r\nOK."});
    // The trailing byte and the other line both wait for the silence: either may come first.
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 2),
              (std::vector<std::string>{"reply", "reply"}));
}

TEST_F(SerialPortOnPty, WriteLeavesAtOnceWithoutTheEventLoop) {
    const QByteArray frame = QByteArray::fromHex("0d0a0408000000000000000000006469");
    ASSERT_TRUE(port.Write(frame));
    // No event loop ran since the write.
    EXPECT_EQ(pty.receive(), frame);
}

TEST_F(SerialPortOnPty, CloseDrainsTheLineAtItsRate) {
    port.Open(pty.path, 9600);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(port.Write(QByteArray(96, 'z')));
    port.Close();
    // 96 bytes of ten bits at 9600 baud need 100 ms on a real line.
    EXPECT_GE(clock.elapsed(), 95);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(pty.receive().size(), 96);
    EXPECT_FALSE(port.Write("x"));
}

TEST_F(SerialPortOnPty, HandlerWithANestedLoopGetsTheNextChunkOnlyAfterReturning) {
    std::vector<QByteArray> order;
    bool inside = false;
    bool overlapped = false;
    QObject::connect(&port, &SerialPort::chunkReceived, [&](const QByteArray &chunk) {
        overlapped = overlapped || inside;
        inside = true;
        order.push_back(chunk);
        if (order.size() == 1) {
            // Like a modal dialog: the next chunk arrives while this one is being handled.
            QEventLoop nested;
            QTimer::singleShot(10, [&] { pty.send("second"); });
            QTimer::singleShot(300, &nested, &QEventLoop::quit);
            nested.exec();
        }
        inside = false;
    });
    pty.send("first");
    QEventLoop loop;
    QTimer::singleShot(700, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[1], "second");
    EXPECT_FALSE(overlapped);
}

TEST_F(SerialPortOnPty, LineThatGoesAwayClosesThePortAndSaysSo) {
    QString reason;
    QObject::connect(&port, &SerialPort::portLost, [&](const QString &r) { reason = r; });
    // The bootloader's end disappears, as when its program ends.
    ::close(pty.master);
    pty.master = -1;
    const QDeadlineTimer deadline(3000);
    while (port.isOpen() && !deadline.hasExpired()) {
        port.Write(QByteArray::fromHex("0d0a05080000000000000000000099aa"));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(reason.contains(pty.path)) << reason.toStdString();
    EXPECT_FALSE(port.Write("x"));
    port.Close();
}

TEST(SerialPortOpen, PortHeldByAnotherIsReportedInUse) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    SerialPort first;
    first.Open(pty.path, 115200);
    SerialPort second;
    try {
        second.Open(pty.path, 115200);
        FAIL() << "second open succeeded";
    } catch (const Failure &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("占用"))) << e.what();
    }
    EXPECT_FALSE(second.isOpen());
}

TEST(SerialPortOpen, MissingPortIsNamed) {
    SerialPort port;
    try {
        port.Open(QStringLiteral("/dev/tolvane-no-such-port"), 115200);
        FAIL() << "open succeeded";
    } catch (const Failure &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral(
                      "串口 /dev/tolvane-no-such-port 不存在。请检查端口名称，并确认设备已连接。"));
    }
}

TEST(SerialPortOpen, PermissionDeniedTellsToJoinDialout) {
    // An inaccessible path takes the permission branch (tests may run as root, where every
    // existing device is accessible).
    const QString text = SerialOpenErrorText(QStringLiteral("/dev/tolvane-locked"),
                                             QSerialPort::PermissionError, {});
    EXPECT_TRUE(text.contains(QStringLiteral("没有权限"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("dialout"))) << text.toStdString();
}

TEST(SerialPortList, AddsTheConfiguredPathsSortedOnce) {
    qputenv("TOLVANE_SERIAL_PORTS", "/tmp/p2:/tmp/p10::/tmp/p1:/tmp/p2");
    QStringList list{QStringLiteral("stale")};
    FillSerialPortList(list);
    qunsetenv("TOLVANE_SERIAL_PORTS");
    EXPECT_FALSE(list.contains(QStringLiteral("stale")));
    const QStringList ours = list.filter(QStringLiteral("/tmp/p"));
    EXPECT_EQ(ours, (QStringList{"/tmp/p1", "/tmp/p10", "/tmp/p2"}));
    QStringList sorted = list;
    sorted.sort();
    EXPECT_EQ(list, sorted);
}
