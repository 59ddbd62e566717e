// tolvane-bootsim as a process, through its real pseudo-terminal and our serial adapter.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

#include "bootloader/iap_frames.h"
#include "platform/serial_port.h"
#include "support/serial_chunks.h"
#include "support/sim_process.h"

using namespace tolvane;
using tolvane::testing::SimProcess;

namespace {

// Copies the frame bytes into a QByteArray so they can go to SerialPort::Write and be compared
// with received chunks; the size is cast because QByteArray takes a signed qsizetype.
QByteArray Q(const iap::Bytes &b) {
    return QByteArray(reinterpret_cast<const char *>(b.data()), static_cast<qsizetype>(b.size()));
}

// Gathers up to count chunks within limitMs milliseconds and returns fewer when less arrives, as
// with a dropped reply, so a short or long result is how missing or surplus output shows.
std::vector<QByteArray> Chunks(SerialPort &port, std::size_t count, int limitMs) {
    return tolvane::testing::CollectChunks(port, count, limitMs);
}

// Starts the simulator and opens its pseudo-terminal at 115200 baud. process is declared first so
// it exists before the constructor body waits on it, and the destructor closes the port before the
// process member is destroyed.
struct Bootsim {
    explicit Bootsim(QStringList args) : process(args) {
        // waitReady gives the terminal path, or an empty string if the simulator never reported
        // one, in which case the port is left unopened.
        path = process.waitReady();
        if (!path.isEmpty())
            port.Open(path, 115200);
    }
    ~Bootsim() { port.Close(); }
    SimProcess process;
    QString path;
    SerialPort port;
};

} // namespace

TEST(BootsimProcess, PrintsItsTerminalAndAnswersWithTextThenAcknowledgement) {
    // The request asks for 2 blocks of 512 bytes, which the first text line reports as 1024 bytes;
    // --text-gap 150 sets the pause that keeps each piece of text a separate chunk.
    Bootsim sim({"--text-gap", "150"});
    ASSERT_TRUE(sim.path.startsWith("/dev/pts/")) << sim.path.toStdString();
    sim.port.Write(Q(iap::WriteModeRequest({0x08005000, 512, 2})));
    // A line, three single dots, a line ending in "+", then the 6-byte acknowledgement: each
    // its own chunk, because the bootloader pauses between them.
    const auto chunks = Chunks(sim.port, 6, 5000);
    ASSERT_EQ(chunks.size(), 6u);
    EXPECT_TRUE(chunks[0].startsWith("IAP erase 0x08005000 1024 bytes"));
    EXPECT_EQ(chunks[1], ".");
    EXPECT_EQ(chunks[2], ".");
    EXPECT_EQ(chunks[3], ".");
    EXPECT_TRUE(chunks[4].endsWith('+'));
    EXPECT_EQ(chunks[5], QByteArray("\x0D\x0A\x01\x01\xE2\xDA", 6));
    // The log record shows the simulator parsed every request field and saw the rate the port was
    // opened at.
    EXPECT_TRUE(
        sim.process.waitLog("frame write-mode baud=115200 address=0x08005000 block=512 count=2"));
}

TEST(BootsimProcess, RecordsTheRateTheClientSetAndTakesTheLineTime) {
    Bootsim sim({"--no-text"});
    // Reopening the open port at 9600 changes the line rate. The simulator logs the rate with each
    // frame, so read-mode and reboot are expected at 9600 and the reset after the second reopen at
    // 115200.
    sim.port.Open(sim.path, 9600);
    QElapsedTimer clock;
    clock.start();
    sim.port.Write(Q(iap::ReadModeRequest({0x08005000, 64, 1})));
    const auto chunks = Chunks(sim.port, 1, 3000);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0], QByteArray("\x0D\x0A\x02\x02\xA2\x2B", 6));
    // 16 bytes in and 6 out, ten bits each at 9600 baud: about 23 ms before the reply.
    EXPECT_GE(clock.elapsed(), 22);
    sim.port.Write(Q(iap::RebootCommand()));
    EXPECT_TRUE(sim.process.waitLog("frame read-mode baud=9600"));
    EXPECT_TRUE(sim.process.waitLog("frame reboot baud=9600"));
    sim.port.Open(sim.path, 115200);
    sim.port.Write(Q(iap::ResetCommand()));
    EXPECT_TRUE(sim.process.waitLog("frame reset baud=115200"));
}

TEST(BootsimProcess, WrittenImageGoesToTheFile) {
    // The process id in the name keeps concurrent runs of this test binary from sharing one image
    // file.
    const QString out =
        QDir::tempPath() +
        QStringLiteral("/bootsim-image-%1.bin").arg(QCoreApplication::applicationPid());
    Bootsim sim({"--no-text", "--image-out", out});
    sim.port.Write(Q(iap::WriteModeRequest({0x08005000, 64, 2})));
    // The mode acknowledgement must arrive before the first block is sent.
    ASSERT_EQ(Chunks(sim.port, 1, 3000).size(), 1u);
    const iap::Bytes a(64, 0xA5), b(64, 0x5A);
    sim.port.Write(Q(iap::BlockFrame(0, a.data(), 64)));
    ASSERT_EQ(Chunks(sim.port, 1, 3000).size(), 1u);
    sim.port.Write(Q(iap::BlockFrame(1, b.data(), 64)));
    const auto ack = Chunks(sim.port, 1, 3000);
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(ack[0], QByteArray("\x0D\x0A\x01\x04\x00\x01\x18\xFA", 8));
    // The file is read only after the simulator logs image-written, so both 64-byte blocks are in
    // it, in block order.
    ASSERT_TRUE(sim.process.waitLog("image-written"));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(64, char(0xA5)) + QByteArray(64, char(0x5A)));
    file.remove();
}

TEST(BootsimProcess, FaultsOnReplies) {
    // Each case gives the fault option, how many chunks should arrive and the log record expected;
    // reply=0 is the first reply, the mode acknowledgement, which --fault-mode-acks exposes to
    // faults.
    struct Case {
        const char *name;
        QStringList args;
        int chunks;
        const char *record;
    };
    const Case cases[] = {
        {"drop", {"--drop", "1"}, 0, "fault drop reply=0"},
        {"corrupt", {"--corrupt", "1"}, 1, "fault corrupt reply=0"},
        {"split", {"--split", "1"}, 2, "fault split reply=0"},
        {"duplicate", {"--duplicate", "1"}, 2, "fault duplicate reply=0"},
    };
    for (const Case &c : cases) {
        Bootsim sim(QStringList{"--no-text", "--fault-mode-acks"} + c.args);
        sim.port.Write(Q(iap::ReadModeRequest({0x08005000, 64, 1})));
        // Asks for up to 3 chunks within 1 s so a surplus would show: drop gives 0, corrupt 1 of
        // the same length with other bytes, split and duplicate 2 each.
        const auto chunks = Chunks(sim.port, 3, 1000);
        EXPECT_EQ(static_cast<int>(chunks.size()), c.chunks) << c.name;
        EXPECT_TRUE(sim.process.waitLog(c.record)) << c.name;
        const QByteArray ack = QByteArray("\x0D\x0A\x02\x02\xA2\x2B", 6);
        // Content checks run only when the count matched, so a wrong count is reported once above
        // instead of indexing past the end.
        if (QLatin1String(c.name) == QLatin1String("corrupt") && !chunks.empty()) {
            EXPECT_EQ(chunks[0].size(), ack.size());
            EXPECT_NE(chunks[0], ack);
        }
        if (QLatin1String(c.name) == QLatin1String("split") && chunks.size() == 2) {
            EXPECT_EQ(chunks[0] + chunks[1], ack);
        }
        if (QLatin1String(c.name) == QLatin1String("duplicate") && chunks.size() == 2) {
            EXPECT_EQ(chunks[0], ack);
            EXPECT_EQ(chunks[1], ack);
        }
    }
}

TEST(BootsimProcess, ModeAcknowledgementsAreSparedUnlessAsked) {
    // Without --fault-mode-acks the mode acknowledgement arrives intact, and the drop falls on
    // reply 1, the answer to block request 0.
    Bootsim sim({"--no-text", "--drop", "1"});
    sim.port.Write(Q(iap::ReadModeRequest({0x08005000, 64, 1})));
    const auto chunks = Chunks(sim.port, 1, 2000);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0], QByteArray("\x0D\x0A\x02\x02\xA2\x2B", 6));
    sim.port.Write(Q(iap::BlockRequest(0)));
    EXPECT_TRUE(sim.process.waitLog("fault drop reply=1"));
}

TEST(BootsimProcess, DelayedReplyComesLate) {
    // --delay 300 holds the reply back, so at least 300 ms pass before the single chunk arrives.
    Bootsim sim({"--no-text", "--fault-mode-acks", "--delay", "300"});
    QElapsedTimer clock;
    clock.start();
    sim.port.Write(Q(iap::ReadModeRequest({0x08005000, 64, 1})));
    ASSERT_EQ(Chunks(sim.port, 1, 3000).size(), 1u);
    EXPECT_GE(clock.elapsed(), 300);
}

TEST(BootsimProcess, StopsOnSigtermAndRefusesBadOptions) {
    Bootsim sim({});
    // SIGTERM ends the simulator with exit status 0.
    EXPECT_EQ(sim.process.stop(SIGTERM), 0);
    // A --drop value of 2 is refused: the process exits with 1 and its stderr quotes the option.
    SimProcess bad({"--drop", "2"});
    EXPECT_EQ(bad.waitExit(), 1);
    EXPECT_TRUE(bad.err().contains("--drop 2")) << bad.err().toStdString();
}
