// The transfer engine over real UDP against the tolvane-sim process: a table uploaded through
// lost, duplicated and late answers, with and without echo, at both paces, comes back exact.
// Binds the module port through the simulator, so it runs under the udp_ports lock.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "protocol/datagrams.h"
#include "command_table/table_transfer.h"
#include "platform/table_transfer_run.h"
#include "platform/udp_endpoint.h"
#include "support/sim_process.h"

namespace tolvane {
namespace {

using testing::SimProcess;

constexpr const char *kModule = "127.0.0.2";
// A short tick keeps the test quick; the engine's pace is the caller's timer.
constexpr int kTickMs = 20;
constexpr int kRunLimitMs = 60000; // safety net only

// Views the Bytes' storage as chars and copies exactly size() of them into a QByteArray, which is
// the form QUdpSocket::writeDatagram takes.
QByteArray Q(const Bytes &b) {
    return QByteArray(reinterpret_cast<const char *>(b.data()), static_cast<qsizetype>(b.size()));
}

// Every field varies with the row index, so a dropped, repeated or reordered row changes the table
// as a whole; for example row 7 is {"7", "", "3", "1021", "读写"}, since 1 + 7 % 5 is 3, 1000 + 3 *
// 7 is 1021 and 7 is odd.
CommandTable Table(int rows) {
    CommandTable t;
    for (int i = 0; i < rows; ++i)
        t.push_back(CommandRow{std::to_string(i), "", std::to_string(1 + i % 5),
                               std::to_string(1000 + 3 * i), i % 2 ? "读写" : "只读"});
    return t;
}

// The tool's side: a socket on 127.0.0.1 with a free port, a tick timer and the engine.
class Driver {
  public:
    // Port 0 lets the system choose a free port; a failed bind is only recorded, and the test
    // checks it through bound().
    Driver() { bound_ = socket_.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0); }
    bool bound() const { return bound_; }

    // Runs through the transfer driver until the engine ends; the end it reported, or none at
    // the limit.
    std::optional<TransferEnd> run(Pace pace, TableTransferRun::Engine engine,
                                   const std::function<void(const TransferStep &)> &keep) {
        QEventLoop loop;
        // Both connections below are tied to this local context, so they are cut when run returns,
        // and socket_ (which outlives the call) cannot fire into lambdas whose captured locals are
        // gone.
        QObject context;
        QTimer timer;
        timer.setInterval(kTickMs);
        // The engine is paced only by this timer, so every tick of the transfer comes kTickMs
        // apart.
        TableTransferRun transfer(&timer);
        std::optional<TransferEnd> end;
        QObject::connect(&transfer, &TableTransferRun::ended, &context, [&](const TransferStep &s) {
            end = s.end;
            loop.quit();
        });
        // One readyRead can cover several datagrams, so all pending ones are drained; each is
        // passed on with its sender so the transfer can tell the module's answers from others.
        QObject::connect(&socket_, &QUdpSocket::readyRead, &context, [&] {
            while (socket_.hasPendingDatagrams()) {
                const QNetworkDatagram d = socket_.receiveDatagram();
                ReceivedDatagram r;
                r.data = d.data();
                r.sender = d.senderAddress();
                r.senderPort = static_cast<quint16>(d.senderPort());
                transfer.onDatagram(r);
            }
        });
        // If the engine never ends, the loop is left after kRunLimitMs and run returns none, so
        // the test fails on its assertion instead of hanging.
        QTimer::singleShot(kRunLimitMs, &context, [&] { loop.quit(); });
        transfer.start(std::move(engine), Ipv4Address::FromText(kModule), {pace, std::nullopt},
                       [&](const TransferStep &s) {
                           keep(s);
                           if (!s.send.empty())
                               socket_.writeDatagram(Q(s.send),
                                                     QHostAddress(QString::fromLatin1(kModule)),
                                                     kModulePort);
                       });
        // The engine can end during start itself, firing ended before the loop runs; a quit()
        // before exec() does not stop a later exec(), so the loop is only entered while no end is
        // recorded.
        if (!end)
            loop.exec();
        transfer.stop();
        return end;
    }

    // The command count byte of serial port 1 from the module's search answer.
    std::optional<int> countOfPort1() {
        // Up to 20 searches, each waiting up to 300 ms for its answer, so a search or answer lost
        // by the simulator is simply retried.
        for (int attempt = 0; attempt < 20; ++attempt) {
            socket_.writeDatagram(Q(SearchRequest()), QHostAddress(QString::fromLatin1(kModule)),
                                  kModulePort);
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 300) {
                // Waits in 50 ms slices and goes back to the elapsed check, so a silent module
                // ends the attempt at 300 ms.
                if (!socket_.hasPendingDatagrams() && !socket_.waitForReadyRead(50))
                    continue;
                const QNetworkDatagram d = socket_.receiveDatagram();
                // Only a 210-byte datagram is taken as the search answer; anything else, such as
                // late transfer answers still arriving, is read and dropped. The byte is read
                // unsigned so a count above 127 does not come back negative.
                if (d.data().size() == 210)
                    return static_cast<std::uint8_t>(d.data()[181]);
            }
        }
        return std::nullopt;
    }

  private:
    QUdpSocket socket_;
    bool bound_ = false;
};

struct LineCase {
    const char *name;
    bool echo;
    Pace pace;
};

// Gives gtest the case name to print in failure messages in place of a raw dump of the struct.
void PrintTo(const LineCase &c, std::ostream *os) {
    *os << c.name;
}

class SimProcessTransfer : public ::testing::TestWithParam<LineCase> {};

TEST_P(SimProcessTransfer, TableComesBackExactThroughLostDuplicatedAndLateAnswers) {
    const LineCase &c = GetParam();
    // The simulator drops, duplicates and delays 20% of answers each; the fixed seed makes a
    // failing run repeat the same way.
    QStringList args{"--quiet", "--drop", "0.2",    "--duplicate", "0.2",
                     "--late",  "0.2",    "--seed", "11"};
    if (!c.echo)
        args << "--no-echo";
    SimProcess sim(args);
    // An empty result from waitReady means the simulator did not come up; its error output is
    // printed with the failure.
    ASSERT_FALSE(sim.waitReady().isEmpty()) << sim.err().toStdString();
    Driver tool;
    ASSERT_TRUE(tool.bound());

    const CommandTable table = Table(40);
    TableUpload up;
    up.start(1, c.pace);
    std::optional<std::size_t> acknowledged;
    // The engine is six callbacks bound to the upload object; the test keeps only the last nonzero
    // allRowsAcknowledged any step reports.
    const auto upEnd =
        tool.run(c.pace,
                 {[&](Micros now) { return up.tick(table, now); },
                  [&](const Bytes &d, bool fromModule, Micros now) {
                      return up.onAnswer(d, fromModule, table, now);
                  },
                  [&] { return up.wakeAt(); }, [&] { return up.repeatsOfOutstanding(); },
                  [&] { return up.exchange().rulesInForce(); }, [] { return QString(); }},
                 [&](const TransferStep &s) {
                     if (s.allRowsAcknowledged)
                         acknowledged = s.allRowsAcknowledged;
                 });
    ASSERT_EQ(upEnd, TransferEnd::Succeeded);
    EXPECT_EQ(acknowledged, 40u);
    // Reading the count back through a fresh search checks the module's own state, independent of
    // what the engine reported.
    ASSERT_EQ(tool.countOfPort1(), 40);

    TableDownload down;
    // The download is given the row count as the text "40", the same count the search answer
    // reported.
    ASSERT_EQ(down.start(1, "40", c.pace), TableDownload::Start::Started);
    CommandTable received;
    const auto downEnd =
        tool.run(c.pace,
                 {[&](Micros now) { return down.tick("40", now); },
                  [&](const Bytes &d, bool fromModule, Micros now) {
                      return down.onAnswer(d, fromModule, now);
                  },
                  [&] { return down.wakeAt(); }, [&] { return down.repeatsOfOutstanding(); },
                  [&] { return down.exchange().rulesInForce(); }, [] { return QString(); }},
                 [&](const TransferStep &s) {
                     // Rows are collected in the order steps report them, so the exact comparison
                     // below fails if a duplicated or late answer yields an extra or misplaced
                     // row.
                     if (s.row)
                         received.push_back(*s.row);
                 });
    ASSERT_EQ(downEnd, TransferEnd::Succeeded);
    EXPECT_EQ(received, table);
    EXPECT_EQ(sim.stop(SIGTERM), 0);
}

// The four cases cover each combination of echo and pace; the case name becomes the test name.
INSTANTIATE_TEST_SUITE_P(Lines, SimProcessTransfer,
                         ::testing::Values(LineCase{"EchoExact", true, Pace::Exact},
                                           LineCase{"EchoFast", true, Pace::Fast},
                                           LineCase{"NoEchoExact", false, Pace::Exact},
                                           LineCase{"NoEchoFast", false, Pace::Fast}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SimProcessTransfer, AnswersFromAnotherModuleDoNotCount) {
    // Two modules; the upload goes to 127.0.0.2 while 127.0.0.3 is told the same frames by a
    // second socket, so its answers reach the tool too.
    SimProcess sim({"--quiet", "--modules", "2"});
    ASSERT_FALSE(sim.waitReady().isEmpty()) << sim.err().toStdString();
    QUdpSocket tool;
    ASSERT_TRUE(tool.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const CommandTable table = Table(2);
    TableUpload up;
    up.start(1);
    const Bytes frame = up.tick(table).send;
    tool.writeDatagram(Q(frame), QHostAddress(QStringLiteral("127.0.0.3")), kModulePort);
    ASSERT_TRUE(tool.waitForReadyRead(5000));
    const QNetworkDatagram d = tool.receiveDatagram();
    ASSERT_EQ(d.senderAddress().toString(), "127.0.0.3");
    const bool fromModule =
        SentByModule(d.senderAddress().toString().toStdString(), *Ipv4Address::FromText(kModule));
    EXPECT_FALSE(fromModule);
    const QByteArray data = d.data();
    EXPECT_EQ(up.onAnswer(Bytes(data.begin(), data.end()), fromModule, table).verdict,
              AnswerVerdict::NotFromModule);
    // Since the answer was refused, the upload stays on its first row.
    EXPECT_EQ(up.transferIndex(), 0);
    EXPECT_EQ(sim.stop(SIGTERM), 0);
}

} // namespace
} // namespace tolvane
