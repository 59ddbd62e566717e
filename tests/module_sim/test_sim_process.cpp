// The real tolvane-sim process on loopback: ready line, answers over UDP, faults, refusals and a
// clean stop. Every test here binds the module port and runs under the udp_ports lock.
#include <csignal>

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "protocol/datagrams.h"
#include "protocol/module_params.h"
#include "support/files.h"
#include "support/sim_process.h"

namespace tolvane {
namespace {

using testing::kLimitMs;
using testing::SimProcess;

// Sending to the loopback broadcast reaches every simulated module with one datagram.
const QHostAddress kLoopbackBroadcast(QStringLiteral("127.255.255.255"));
// A module's answers, written out: "receive success", and the echoes of reboot and reset.
const QByteArray kReceiveSuccess("\x55\xAA\x80\x04\x03\x0D\x0A", 7);
// The explicit size keeps the bytes after the embedded zero. Built from the text alone, the array
// would stop at the first \x00.
const QByteArray kRebootEcho("\x55\xAA\x80\x04\x00\x06REBOOT\r\n", 14);
const QByteArray kFactoryResetEcho("\x55\xAA\x80\x04\x00\x06RE\xFF\xFF\xFF\xFF\r\n", 14);

// Copies the protocol byte vector into a QByteArray for sending and comparing.
QByteArray Q(const Bytes &b) {
    return QByteArray(reinterpret_cast<const char *>(b.data()), static_cast<qsizetype>(b.size()));
}
// Parses a received parameter block. If parsing fails it falls back to a default ModuleParams, so
// later comparisons fail instead of dereferencing an empty result.
ModuleParams Block(const QByteArray &d) {
    const auto p =
        ModuleParams::fromBytes(reinterpret_cast<const std::uint8_t *>(d.constData()), d.size());
    return p.value_or(ModuleParams{});
}

// The tool's side: a socket on 127.0.0.1 with an ephemeral port, so it never takes 10006.
class Tool {
  public:
    // Port 0 lets the system choose a free port. Whether the bind worked is kept for the tests to
    // assert.
    Tool() { bound_ = socket_.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0); }
    bool bound() const { return bound_; }

    // Every request goes to kModulePort. A failed write is not reported; it shows up as a missing
    // answer.
    void send(const Bytes &datagram, const QHostAddress &to) {
        socket_.writeDatagram(Q(datagram), to, kModulePort);
    }

    // Collects up to `count` datagrams, stopping at the limit.
    std::vector<QNetworkDatagram> receive(std::size_t count, int limitMs = kLimitMs) {
        // Drains whatever is already queued, then waits only for the time left on one overall
        // deadline. It returns fewer than `count` datagrams on timeout, so callers compare sizes.
        // A request for 3 where only 2 come gives 2 after the full limit.
        std::vector<QNetworkDatagram> got;
        const QDeadlineTimer deadline(limitMs);
        while (got.size() < count) {
            while (got.size() < count && socket_.hasPendingDatagrams())
                got.push_back(socket_.receiveDatagram());
            if (got.size() >= count || deadline.hasExpired())
                break;
            socket_.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        }
        return got;
    }

  private:
    QUdpSocket socket_;
    bool bound_ = false;
};

QString Sender(const QNetworkDatagram &d) {
    return d.senderAddress().toString();
}

// Returns the first datagram from that address, or null. The pointer points into `ds` and stays
// valid only as long as that vector lives.
const QNetworkDatagram *From(const std::vector<QNetworkDatagram> &ds, const char *address) {
    for (const QNetworkDatagram &d : ds)
        if (Sender(d) == QLatin1String(address))
            return &d;
    return nullptr;
}

// Reads the remote IP of the configuration socket, at the place the Late layout gives it inside
// the search answer's block.
std::string RemoteIpOfConfigSocket(const QByteArray &d) {
    return IpToText(
        Block(d).ip(offs::socket(PlacesOf(Layout::Late).configSocket) + offs::SockRemoteIp));
}

// The ready line is compared in full, including the module range and the port.
TEST(SimProcess, AnswersSearchWriteRebootAndFactoryResetThenStopsOnSigterm) {
    SimProcess sim({"--modules", "2", "--first-ip", "127.0.0.2"});
    ASSERT_EQ(sim.waitReady(), "tolvane-sim ready: 2 module(s) on 127.0.0.2..127.0.0.3 port 1501")
        << sim.err().toStdString();
    Tool tool;
    ASSERT_TRUE(tool.bound());

    tool.send(SearchRequest(), kLoopbackBroadcast);
    const auto found = tool.receive(2);
    ASSERT_EQ(found.size(), 2u);
    for (const char *address : {"127.0.0.2", "127.0.0.3"}) {
        SCOPED_TRACE(address);
        const QNetworkDatagram *d = From(found, address);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->senderPort(), 1501);
        ASSERT_EQ(d->data().size(), 210);
        EXPECT_EQ(RemoteIpOfConfigSocket(d->data()), "127.0.0.1");
        EXPECT_EQ(IpToText(Block(d->data()).ip(offs::Ip)), address);
    }
    // Module .3's first answer is kept as its defaults, for comparison after the factory reset.
    const QByteArray defaults3 = From(found, "127.0.0.3")->data();
    // The two modules must not report the same MAC.
    EXPECT_NE(From(found, "127.0.0.2")->data().mid(offs::Mac, 6), defaults3.mid(offs::Mac, 6));

    // A write to one module is confirmed by that module and shows in its next search answer.
    ModuleParams written = Block(defaults3);
    // Only DNS 1 is changed, and the whole block is sent to module .3 alone, which confirms it
    // with the success datagram.
    written.setIp(offs::Dns1, {8, 8, 4, 4});
    tool.send(Bytes(written.bytes.begin(), written.bytes.end()),
              QHostAddress(QStringLiteral("127.0.0.3")));
    auto reply = tool.receive(1);
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(Sender(reply[0]), "127.0.0.3");
    EXPECT_EQ(reply[0].data(), kReceiveSuccess);

    tool.send(SearchRequest(), kLoopbackBroadcast);
    auto again = tool.receive(2);
    ASSERT_EQ(again.size(), 2u);
    ASSERT_TRUE(From(again, "127.0.0.3"));
    // The next search must return the written block unchanged.
    EXPECT_EQ(Block(From(again, "127.0.0.3")->data()), written);

    tool.send(RebootRequest(), QHostAddress(QStringLiteral("127.0.0.2")));
    reply = tool.receive(1);
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(Sender(reply[0]), "127.0.0.2");
    EXPECT_EQ(reply[0].data(), kRebootEcho);

    tool.send(FactoryResetRequest(), QHostAddress(QStringLiteral("127.0.0.3")));
    reply = tool.receive(1);
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0].data(), kFactoryResetEcho);
    tool.send(SearchRequest(), kLoopbackBroadcast);
    again = tool.receive(2);
    ASSERT_TRUE(From(again, "127.0.0.3"));
    // After a factory reset, module .3 answers with exactly its first block again.
    EXPECT_EQ(From(again, "127.0.0.3")->data(), defaults3);

    EXPECT_TRUE(sim.waitLog(QStringLiteral("127.0.0.3: write accepted from 127.0.0.1")))
        << sim.err().toStdString();
    // A clean stop on SIGTERM exits with 0. The stderr log is printed on failure.
    EXPECT_EQ(sim.stop(SIGTERM), 0) << sim.err().toStdString();
}

TEST(SimProcess, StopsCleanlyOnSigint) {
    SimProcess sim({"--quiet"});
    ASSERT_FALSE(sim.waitReady().isEmpty()) << sim.err().toStdString();
    EXPECT_EQ(sim.stop(SIGINT), 0);
}

// A 1000 µs spacing spreads the 254 answers over about a quarter of a second. The set counts
// distinct senders, so duplicates cannot stand in for missing modules.
TEST(SimProcess, AllModulesOfAFullRangeAnswerOneSearch) {
    SimProcess sim(
        {"--modules", "254", "--first-ip", "127.0.1.1", "--quiet", "--reply-spacing-us", "1000"});
    ASSERT_EQ(sim.waitReady(),
              "tolvane-sim ready: 254 module(s) on 127.0.1.1..127.0.1.254 port 1501");
    Tool tool;
    tool.send(SearchRequest(), kLoopbackBroadcast);
    std::set<QString> senders;
    for (const QNetworkDatagram &d : tool.receive(254))
        senders.insert(Sender(d));
    EXPECT_EQ(senders.size(), 254u);
}

// Two search answers and one reboot answer make three decisions, hence the wait for three "answer
// dropped" lines. After that, 300 ms of silence shows nothing was sent.
TEST(SimProcess, DropWithCertaintySendsNothing) {
    SimProcess sim({"--modules", "2", "--drop", "1", "--seed", "7"});
    ASSERT_FALSE(sim.waitReady().isEmpty()) << sim.err().toStdString();
    Tool tool;
    tool.send(SearchRequest(), kLoopbackBroadcast);
    tool.send(RebootRequest(), QHostAddress(QStringLiteral("127.0.0.2")));
    // The log line comes after the decision, so once all three are seen nothing is pending.
    ASSERT_TRUE(sim.waitLog(QStringLiteral("answer dropped"), 3)) << sim.err().toStdString();
    EXPECT_TRUE(tool.receive(1, 300).empty());
}

// Both copies must be the full reboot echo.
TEST(SimProcess, DuplicateWithCertaintySendsEachAnswerTwice) {
    SimProcess sim({"--duplicate", "1"});
    ASSERT_FALSE(sim.waitReady().isEmpty()) << sim.err().toStdString();
    Tool tool;
    tool.send(RebootRequest(), QHostAddress(QStringLiteral("127.0.0.2")));
    const auto got = tool.receive(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].data(), kRebootEcho);
    EXPECT_EQ(got[1].data(), kRebootEcho);
}

// 100 ms is well within the receive limit, so both answers still arrive. The log must record the
// delay once per answer.
TEST(SimProcess, DelayedAnswersStillArrive) {
    SimProcess sim({"--modules", "2", "--delay-ms", "100"});
    ASSERT_FALSE(sim.waitReady().isEmpty()) << sim.err().toStdString();
    Tool tool;
    tool.send(RebootRequest(), QHostAddress(QStringLiteral("127.0.0.2")));
    tool.send(RebootRequest(), QHostAddress(QStringLiteral("127.0.0.3")));
    std::set<QString> senders;
    for (const QNetworkDatagram &d : tool.receive(2))
        senders.insert(Sender(d));
    EXPECT_EQ(senders, (std::set<QString>{"127.0.0.2", "127.0.0.3"}));
    EXPECT_TRUE(sim.waitLog(QStringLiteral("delayed 100 ms"), 2)) << sim.err().toStdString();
}

// A write, a factory reset and a reboot sent to the broadcast address must all be ignored.
TEST(SimProcess, OnlySearchesAreTakenFromBroadcasts) {
    SimProcess sim({"--modules", "2"});
    ASSERT_FALSE(sim.waitReady().isEmpty()) << sim.err().toStdString();
    Tool tool;
    tool.send(SearchRequest(), kLoopbackBroadcast);
    const auto before = tool.receive(2);
    ASSERT_EQ(before.size(), 2u);

    ModuleParams changed = Block(before[0].data());
    changed.setIp(offs::Dns1, {9, 9, 9, 9});
    tool.send(Bytes(changed.bytes.begin(), changed.bytes.end()), kLoopbackBroadcast);
    tool.send(FactoryResetRequest(), kLoopbackBroadcast);
    tool.send(RebootRequest(), kLoopbackBroadcast);
    // Taken in order on the same socket: the search answers come after the rest was handled.
    tool.send(SearchRequest(), kLoopbackBroadcast);
    // Asking for three datagrams over a full second would catch any answer to the ignored
    // requests. Only the two search answers may come, each identical to that module's earlier
    // block, so the write and the reset took no effect.
    const auto after = tool.receive(3, 1000);
    ASSERT_EQ(after.size(), 2u);
    for (const QNetworkDatagram &d : after) {
        ASSERT_TRUE(From(before, Sender(d).toLatin1().constData()));
        EXPECT_EQ(d.data(), From(before, Sender(d).toLatin1().constData())->data());
    }
}

// The second simulator uses another first address, which shows that it is the shared port that
// refuses it. It exits with 1, prints nothing on stdout, and names the port and the reason on
// stderr.
TEST(SimProcess, SecondSimulatorOnTheSamePortIsRefused) {
    SimProcess first({"--quiet"});
    ASSERT_FALSE(first.waitReady().isEmpty()) << first.err().toStdString();

    SimProcess second({"--first-ip", "127.0.0.9"});
    EXPECT_EQ(second.waitExit(), 1);
    EXPECT_TRUE(second.out().isEmpty());
    EXPECT_TRUE(second.err().contains("1501")) << second.err().toStdString();
    EXPECT_TRUE(second.err().contains("already in use")) << second.err().toStdString();

    // The refused start left the running one answering, and alone.
    Tool tool;
    tool.send(SearchRequest(), kLoopbackBroadcast);
    const auto got = tool.receive(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(Sender(got[0]), "127.0.0.2");
}

// The address check happens before any socket is bound, so the process exits with 1 and prints no
// ready line.
TEST(SimProcess, RefusesANonLoopbackFirstAddressBeforeBinding) {
    SimProcess sim({"--first-ip", "192.168.0.2"});
    EXPECT_EQ(sim.waitExit(), 1);
    EXPECT_TRUE(sim.out().isEmpty());
    EXPECT_TRUE(sim.err().contains("127.0.0.0/8")) << sim.err().toStdString();
}

// ---- Command tables -----------------------------------------------------------------------------

const QHostAddress kModule(QStringLiteral("127.0.0.2"));

// Puts the four parameters into a fixed 13-byte upload frame, in the positions shown.
Bytes RowFrame(std::uint8_t order, std::uint8_t slave, std::uint8_t lo, std::uint8_t selector) {
    return {0x55, 0xAA, order, slave, 0x00, lo, 0x00, 0x01, 0x00, 0x00, selector, 0x0D, 0x0A};
}

TEST(SimProcess, StoresAnUploadedTableAndReadsItBack) {
    SimProcess sim({"--quiet"});
    ASSERT_FALSE(sim.waitReady().isEmpty()) << sim.err().toStdString();
    Tool tool;
    ASSERT_TRUE(tool.bound());

    // An uploaded row is echoed back byte for byte.
    tool.send(RowFrame(0, 1, 0x64, 0x02), kModule);
    auto got = tool.receive(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data(), Q({0x55, 0xAA, 0, 1, 0, 0x64, 0, 1, 0x00, 0x00, 0x02, 0x0D, 0x0A}));
    tool.send({0x55, 0xAA, 0, 0, 0, 0, 0, 0, 0xFF, 0x01, 0x02, 0x0D, 0x0A}, kModule);
    got = tool.receive(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data(), Q({0x55, 0xAA, 0, 0, 0, 0, 0, 0, 0xFF, 0x01, 0x02, 0x0D, 0x0A}));

    // The short request reads back row 0, which was stored from the upload.
    tool.send({0x55, 0xAA, 0x00, 0x02, 0x0D, 0x0A}, kModule);
    got = tool.receive(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data(), Q({0x55, 0xAA, 0, 1, 0, 0x64, 0, 1, 0x00, 0x02, 0x0D, 0x0A}));
    EXPECT_EQ(got[0].senderPort(), 1501);

    tool.send(SearchRequest(), kLoopbackBroadcast);
    got = tool.receive(1);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].data().size(), 210);
    // One uploaded row makes port 1's count 1.
    EXPECT_EQ(static_cast<std::uint8_t>(got[0].data()[181]), 1) << "port 1's command count";

    // Index 1 equals the count of stored rows, so no answer comes.
    tool.send({0x55, 0xAA, 0x01, 0x02, 0x0D, 0x0A}, kModule);
    EXPECT_TRUE(tool.receive(1, 300).empty()) << "no row at the count";
    EXPECT_EQ(sim.stop(SIGTERM), 0);
}

// With --late 1 every table answer is held back. The first appears only after the second datagram,
// and then after that datagram's own answer.
TEST(SimProcess, ALateAnswerFollowsTheAnswerToTheNextDatagram) {
    SimProcess sim({"--late", "1"});
    ASSERT_FALSE(sim.waitReady().isEmpty()) << sim.err().toStdString();
    Tool tool;
    tool.send(RowFrame(0, 1, 0x10, 0x02), kModule);
    EXPECT_TRUE(tool.receive(1, 300).empty()) << "held back";
    tool.send(RowFrame(1, 1, 0x11, 0x02), kModule);
    const auto got = tool.receive(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].data(), Q({0x55, 0xAA, 1, 1, 0, 0x11, 0, 1, 0x00, 0x00, 0x02, 0x0D, 0x0A}));
    EXPECT_EQ(got[1].data(), Q({0x55, 0xAA, 0, 1, 0, 0x10, 0, 1, 0x00, 0x00, 0x02, 0x0D, 0x0A}));
    EXPECT_TRUE(sim.waitLog(QStringLiteral("held back until the next datagram")));
    EXPECT_TRUE(sim.waitLog(QStringLiteral("1 late answer(s) released")));

    tool.send(SearchRequest(), kLoopbackBroadcast);
    // A search answer still arrives at once, even though late answers are certain.
    EXPECT_EQ(tool.receive(1).size(), 1u) << "searches are never held";
    EXPECT_EQ(sim.stop(SIGTERM), 0);
}

TEST(SimProcess, PreloadedTableWithoutEcho) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("cmds.par"));
    ASSERT_TRUE(tolvane::testing::WriteFile(
        file, "[0]\nCmd_Order=0\nReg_Name=T1\nSlave_Address=1\nReg_Address=100\n"
              "Reg_Type=只读\n"
              "[1]\nCmd_Order=1\nReg_Name=T2\nSlave_Address=1\nReg_Address=101\n"
              "Reg_Type=读写\n"));
    // "2=" preloads serial port 2 of each module. --no-echo makes acknowledgements carry zeros.
    SimProcess sim({"--no-echo", "--table", "2=" + file});
    ASSERT_FALSE(sim.waitReady().isEmpty()) << sim.err().toStdString();
    Tool tool;

    tool.send(SearchRequest(), kLoopbackBroadcast);
    auto got = tool.receive(1);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].data().size(), 210);
    EXPECT_EQ(static_cast<std::uint8_t>(got[0].data()[207]), 2) << "port 2's command count";

    // Reads row 1 of port 2. The answer carries the preloaded Reg_Address 101.
    tool.send({0x55, 0xAA, 0x01, 0x03, 0x0D, 0x0A}, kModule);
    got = tool.receive(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data(), Q({0x55, 0xAA, 1, 1, 0, 101, 0, 1, 0x00, 0x03, 0x0D, 0x0A}));

    EXPECT_TRUE(sim.waitLog(QStringLiteral("serial port 2 of every module preloaded with 2")))
        << sim.err().toStdString();

    // With --no-echo the acknowledgement does not repeat the uploaded row: its fields come back as
    // zeros, and only the final byte before the line end is kept.
    tool.send(RowFrame(2, 1, 0x66, 0x03), kModule);
    got = tool.receive(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data(), Q({0x55, 0xAA, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x03, 0x0D, 0x0A}));
    EXPECT_EQ(sim.stop(SIGTERM), 0);
}

// Answers from another source port than the requests went to: a fixed one, or one the system
// picks (the log names it); every answer, searches included, leaves from there.
TEST(SimProcess, AnswersLeaveFromTheReplyPort) {
    // Runs once with a fixed reply port and once with 0, where the system chooses the port and the
    // log reports it.
    for (const char *replyPort : {"15020", "0"}) {
        SCOPED_TRACE(replyPort);
        SimProcess sim({"--reply-port", replyPort, "--ack-bytes", "pattern", "--filing", "arrival",
                        "--download-order", "stored"});
        ASSERT_FALSE(sim.waitReady().isEmpty()) << sim.err().toStdString();
        ASSERT_TRUE(sim.waitLog(QStringLiteral("127.0.0.2: answers leave from port")));
        const QString log = sim.err();
        // 24 is the length of "answers leave from port ", so `at` points at the first digit. The
        // number runs to the end of that log line.
        const qsizetype at = log.indexOf(QStringLiteral("answers leave from port ")) + 24;
        const quint16 expected =
            static_cast<quint16>(log.mid(at, log.indexOf(u'\n', at) - at).toUInt());
        // Only the fixed case can be checked for its exact number. Both cases must show a real
        // port other than the listening port 1501.
        if (QByteArray(replyPort) != "0") {
            EXPECT_EQ(expected, 15020);
        }
        EXPECT_NE(expected, 0);
        EXPECT_NE(expected, 1501);
        EXPECT_TRUE(log.contains(QStringLiteral("--ack-bytes pattern")));
        EXPECT_TRUE(log.contains(QStringLiteral("--filing arrival")));
        EXPECT_TRUE(log.contains(QStringLiteral("--download-order stored")));

        Tool tool;
        ASSERT_TRUE(tool.bound());
        tool.send(RowFrame(5, 1, 0x64, 0x02), kModule);
        auto got = tool.receive(1);
        ASSERT_EQ(got.size(), 1u);
        // With --ack-bytes pattern the acknowledgement carries these fixed bytes instead of the
        // row.
        EXPECT_EQ(got[0].data(), Q({0x55, 0xAA, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x00, 0x00,
                                    0x02, 0x0D, 0x0A}));
        EXPECT_EQ(got[0].senderAddress(), kModule);
        EXPECT_EQ(got[0].senderPort(), expected);
        tool.send({0x55, 0xAA, 0, 0, 0, 0, 0, 0, 0xFF, 0x01, 0x02, 0x0D, 0x0A}, kModule);
        got = tool.receive(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].senderPort(), expected);

        // With --filing arrival the row is stored at index 0 even though its order byte is 5. With
        // --download-order stored, that kept 5 comes back in the read.
        tool.send({0x55, 0xAA, 0x00, 0x02, 0x0D, 0x0A}, kModule);
        got = tool.receive(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].data(), Q({0x55, 0xAA, 5, 1, 0, 0x64, 0, 1, 0x00, 0x02, 0x0D, 0x0A}))
            << "filed at 0, the order byte 5 kept and returned";
        EXPECT_EQ(got[0].senderPort(), expected);

        // The search answer also leaves from the reply port.
        tool.send(SearchRequest(), kLoopbackBroadcast);
        got = tool.receive(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].data().size(), 210);
        EXPECT_EQ(got[0].senderPort(), expected);
        EXPECT_EQ(sim.stop(SIGTERM), 0);
    }
}

// A table file that cannot be read ends the start with exit code 1 and the "no command table"
// message, and prints nothing on stdout.
TEST(SimProcess, RefusesATableFileWithoutRows) {
    SimProcess sim({"--table", "1=/nonexistent/cmds.par"});
    EXPECT_EQ(sim.waitExit(), 1);
    EXPECT_TRUE(sim.out().isEmpty());
    EXPECT_TRUE(sim.err().contains("no command table")) << sim.err().toStdString();
}

// --help exits with 0 and must name each of the listed options on stdout.
TEST(SimProcess, HelpExplainsEveryOption) {
    SimProcess sim({"--help"});
    EXPECT_EQ(sim.waitExit(), 0);
    for (const char *option : {"--modules",
                               "--first-ip",
                               "--version",
                               "--mac",
                               "--ip-in-block",
                               "--drop",
                               "--duplicate",
                               "--delay-ms",
                               "--delay-probability",
                               "--seed",
                               "--reply-spacing-us",
                               "--port",
                               "--quiet",
                               "--late",
                               "--no-echo",
                               "--table",
                               "--ack-bytes",
                               "--filing",
                               "--download-order",
                               "--reply-port"})
        EXPECT_TRUE(sim.out().contains(QLatin1String(option))) << option;
}

} // namespace
} // namespace tolvane
