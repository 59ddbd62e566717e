// bench_table_transfer: uploads a command table to a tolvane-sim module through the transfer
// engine over real UDP on loopback, downloads it back, and prints rows per second and whether
// the module's table is exactly what was sent. Runs the window's pace and the fast pace, on a
// clean line and on one with lost, duplicated and late answers, against each module variant the
// simulator plays (echoing, zero acknowledgements, and pattern acknowledgements with rows filed
// by arrival and stored order numbers returned). Run by hand, never by the tests: it binds the
// module port (through the simulator) and, by default, the tool port 10006 on 127.0.0.1.
#include <chrono>
#include <functional>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTimer>
#include <QUdpSocket>

#include "protocol/datagrams.h"
#include "command_table/table_transfer.h"
#include "platform/table_engine_adapter.h"
#include "platform/table_transfer_run.h"
#include "platform/udp_endpoint.h"

namespace {

using namespace tolvane;

// The simulator is started with this as --first-ip, and every request and the engine's target use
// it.
constexpr const char *kModuleAddress = "127.0.0.2";
// The serial port both transfers address; commandCount reads its count at kCountByteOfPort2.
constexpr int kSerialPort = 2;
// Offset of that port's command count within a 210-byte search answer.
constexpr std::size_t kCountByteOfPort2 = 207;
// Used only for the expected rate: 1000 / 100 = 10 rows per second up, 1000 / 150 ≈ 6.67 down; the
// timer's interval comes from kUploadTick and kDownloadTick.
constexpr int kUploadTickMs = 100;
constexpr int kDownloadTickMs = 150;

struct Line {
    const char *name;
    QStringList simArgs;
};

// Per transfer: sent counts datagrams written, answers every datagram read while it ran, counted
// the steps judged Counted, ticks the timer's timeouts.
struct Figures {
    bool finished = false; // the engine reported success
    double seconds = 0;
    int ticks = 0;
    int sent = 0;
    int answers = 0;
    int counted = 0;
    std::string problem;
};

// Copies the engine's bytes into a QByteArray for QUdpSocket.
QByteArray Q(const Bytes &b) {
    return QByteArray(reinterpret_cast<const char *>(b.data()), static_cast<qsizetype>(b.size()));
}

// 255 rows at most; varied so that a row out of place shows. Order numbers 0, 1, 2, ... or,
// permuted, 0, 7, 14, ... modulo the row count rounded up to a number prime to 7.
CommandTable BenchTable(int rows, bool permutedOrder) {
    // For 255 rows 255 % 7 is 3, so the modulus stays 255 and i * 7 % 255 visits every number 0 to
    // 254 once; for 10 rows the order is 0, 7, 4, 1, 8, 5, 2, 9, 6, 3.
    int modulus = rows;
    while (modulus % 7 == 0)
        ++modulus;
    CommandTable t;
    // Row 2, for example: order 2, name R2, then 1 + 14 % 247 = 15, then (514 + 40000) % 65536 =
    // 40514, read-only; rows 0, 3, 6, ... are read-write.
    for (int i = 0; i < rows; ++i)
        t.push_back(CommandRow{std::to_string(permutedOrder ? (i * 7) % modulus : i),
                               "R" + std::to_string(i), std::to_string(1 + (i * 7) % 247),
                               std::to_string((i * 257 + 40000) % 65536),
                               i % 3 == 0 ? kTypeReadWrite : kTypeReadOnly});
    return t;
}

// One tolvane-sim process, stopped by its own id.
class Simulator {
  public:
    // Standard error passes through; standard output is left for waitReady to scan.
    explicit Simulator(const QStringList &args) {
        process_.setProgram(QStringLiteral(TOLVANE_SIM_PATH));
        process_.setArguments(args);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
    }
    ~Simulator() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate(); // SIGTERM to this process only
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // Accumulates standard output, so "ready" split across two reads is still seen; false after 10
    // s or if the simulator exits first.
    bool waitReady() {
        const QDeadlineTimer deadline(10000);
        QByteArray out;
        while (!out.contains("ready")) {
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
                return false;
            process_.waitForReadyRead(
                static_cast<int>(std::min<qint64>(deadline.remainingTime(), 100)));
            out += process_.readAllStandardOutput();
        }
        return true;
    }

  private:
    QProcess process_;
};

class Bench {
  public:
    // Keeps a reference: the socket must outlive the Bench and is shared by every run.
    Bench(QUdpSocket &socket, quint16 modulePort) : socket_(socket), modulePort_(modulePort) {}

    // Nothing to collect on upload, so the keep callback does nothing.
    Figures upload(const CommandTable &table, Pace pace) {
        TableUpload up;
        up.start(kSerialPort, pace);
        return run(pace, kUploadTick, table.size(), UploadEngine(up, table),
                   [](const TransferStep &) {});
    }

    // Rows are appended to `received` in the order the engine reports them; a refused start
    // returns unfinished figures without touching the socket.
    Figures download(int count, Pace pace, CommandTable &received) {
        TableDownload down;
        const std::string countText = std::to_string(count);
        if (down.start(kSerialPort, countText, pace) != TableDownload::Start::Started) {
            Figures f;
            f.problem = "count refused";
            return f;
        }
        return run(pace, kDownloadTick, static_cast<std::size_t>(count),
                   DownloadEngine(down, [&countText] { return countText; }),
                   [&](const TransferStep &s) {
                       if (s.row)
                           received.push_back(*s.row);
                   });
    }

    // The module's command count of the port, from its search answer.
    std::optional<int> commandCount() {
        drain();
        // Up to 20 requests, each given 300 ms, about 6 s in all, before the count is unknown.
        for (int attempt = 0; attempt < 20; ++attempt) {
            socket_.writeDatagram(Q(SearchRequest()), QHostAddress(kModuleAddress), modulePort_);
            const QDeadlineTimer deadline(300);
            while (!deadline.hasExpired()) {
                // No datagram within the rest of the 300 ms: send the next request.
                if (!socket_.hasPendingDatagrams() &&
                    !socket_.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                    break;
                const QNetworkDatagram d = socket_.receiveDatagram();
                // Only 210-byte datagrams count as search answers; late transfer answers of other
                // sizes are skipped. The byte is read unsigned, 0 to 255.
                if (d.data().size() == 210)
                    return static_cast<std::uint8_t>(d.data()[kCountByteOfPort2]);
            }
        }
        return std::nullopt;
    }

    // Discards queued datagrams; called before each transfer's search and after each new simulator
    // starts.
    void drain() {
        while (socket_.hasPendingDatagrams())
            socket_.receiveDatagram();
    }

  private:
    // Through the same driver as the window and the command line.
    Figures run(Pace pace, Micros tick, std::size_t rows, TableTransferRun::Engine engine,
                const std::function<void(const TransferStep &)> &keep) {
        Figures f;
        QEventLoop loop;
        QObject context;
        QTimer timer;
        // Microseconds to milliseconds, e.g. 100000 µs gives 100 ms.
        timer.setInterval(static_cast<int>(tick.count() / 1000));
        TableTransferRun transfer(&timer);
        // Set by end: stops the readyRead handler feeding datagrams after the end and skips exec
        // when the transfer ended inside start().
        bool over = false;
        // Shared by all four endings: ended, failed, stalled and the time limit.
        const auto end = [&](bool finished, std::string problem) {
            over = true;
            f.finished = finished;
            f.problem = std::move(problem);
            loop.quit();
        };
        // Every connection uses `context` as receiver, so they end when run returns; the socket
        // lives on, and its readyRead would otherwise call lambdas that capture these locals.
        QObject::connect(&transfer, &TableTransferRun::ended, &context, [&](const TransferStep &s) {
            // A non-success end without a message is recorded as "stopped".
            end(s.end == TransferEnd::Succeeded, s.end == TransferEnd::Succeeded
                                                     ? std::string()
                                                     : (s.message.empty() ? "stopped" : s.message));
        });
        QObject::connect(&transfer, &TableTransferRun::failed, &context,
                         [&](const QString &why) { end(false, why.toStdString()); });
        QObject::connect(&transfer, &TableTransferRun::stalled, &context,
                         [&](const QString &why) { end(false, why.toStdString()); });
        // Every datagram read counts as an answer, whoever sent it; the engine gets its sender
        // address and port too.
        QObject::connect(&socket_, &QUdpSocket::readyRead, &context, [&] {
            while (!over && socket_.hasPendingDatagrams()) {
                const QNetworkDatagram d = socket_.receiveDatagram();
                ++f.answers;
                ReceivedDatagram r;
                r.data = d.data();
                r.sender = d.senderAddress();
                r.senderPort = static_cast<quint16>(d.senderPort());
                transfer.onDatagram(r);
            }
        });
        QObject::connect(&timer, &QTimer::timeout, &context, [&] { ++f.ticks; });
        // A safety net far above any expected run: four ticks per row plus a minute.
        QTimer::singleShot(
            static_cast<int>(rows * static_cast<std::size_t>(tick.count()) * 4 / 1000) + 60000,
            &context, [&] {
                transfer.stop();
                end(false, "time limit reached");
            });

        QElapsedTimer clock;
        clock.start();
        transfer.start(std::move(engine), Ipv4Address::FromText(kModuleAddress), {pace, 30.0},
                       [&](const TransferStep &s) {
                           if (s.verdict == AnswerVerdict::Counted)
                               ++f.counted;
                           keep(s);
                           if (!s.send.empty()) {
                               socket_.writeDatagram(Q(s.send), QHostAddress(kModuleAddress),
                                                     modulePort_);
                               ++f.sent;
                           }
                       });
        // A transfer that ended during start() already called quit, which would not stop a loop
        // started afterwards.
        if (!over)
            loop.exec();
        f.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        return f;
    }

    QUdpSocket &socket_;
    quint16 modulePort_;
};

// Compares row by row in position; the first difference is described in `why`.
bool SameRows(const CommandTable &sent, const CommandTable &received, std::string &why) {
    if (sent.size() != received.size()) {
        why = std::to_string(received.size()) + " rows instead of " + std::to_string(sent.size());
        return false;
    }
    for (std::size_t i = 0; i < sent.size(); ++i) {
        CommandRow expected = sent[i];
        expected.name.clear(); // the module keeps no names
        if (!(expected == received[i])) {
            why = "row " + std::to_string(i) + " differs";
            return false;
        }
    }
    return true;
}

// A module the simulator plays, and the table it gets.
struct Variant {
    const char *name;
    QStringList simArgs;
    // Order numbers out of sequence (a permutation of 0 to rows - 1), sent as they are: a
    // module that files by arrival and returns stored numbers gives them back as sent.
    bool permutedOrder = false;
};

struct Result {
    std::string variant, line, pace, direction;
    Figures figures;
    int rows = 0;
    // 10 rows per second up, about 6.67 down.
    double specRate = 0; // rows per second at the window's pace: one per tick
    bool exact = false;
};

// 0 for a transfer that took no time, such as a refused download.
double Rate(const Result &r) {
    return r.figures.seconds > 0 ? r.rows / r.figures.seconds : 0;
}

// E.g. 255 rows uploaded in 25.5 s give 10 rows per second, a factor of 1.0 against the 10
// expected.
double Factor(const Result &r) {
    return r.specRate > 0 ? Rate(r) / r.specRate : 0;
}

void Print(const Result &r) {
    std::printf("%-12s %-6s %-5s %-8s %4d rows %8.2f s %8.1f rows/s %6.1fx  %5d sent %5d answers "
                "%5d counted  %s%s%s\n",
                r.variant.c_str(), r.line.c_str(), r.pace.c_str(), r.direction.c_str(), r.rows,
                r.figures.seconds, Rate(r), Factor(r), r.figures.sent, r.figures.answers,
                r.figures.counted, r.exact ? "exact" : "NOT EXACT",
                r.figures.problem.empty() ? "" : ": ", r.figures.problem.c_str());
    std::fflush(stdout);
}

// For the echoing module: the window's pace on a clean line within 3 % of one row per tick, and
// the fast pace at least 50 times the window's on a clean line and 20 times on the faulty one.
// Every other variant is reported beside it.
void PrintTargets(const std::vector<Result> &results, bool &allMet) {
    std::printf("\nwindow's pace on a clean line (one row per tick):\n");
    for (const Result &r : results) {
        if (r.pace != "exact" || r.line != "clean")
            continue;
        // Within 0.97 to 1.03 of one row per tick.
        const bool met = Factor(r) >= 0.97 && Factor(r) <= 1.03;
        // Only the echoing module decides the exit code; the others print "miss" instead of
        // "FAIL".
        const bool counts = r.variant == "echo";
        if (counts)
            allMet = allMet && met;
        std::printf("  %-4s %-12s %-8s %5.3fx (within 3 %% of 1%s)\n",
                    met ? "ok" : (counts ? "FAIL" : "miss"), r.variant.c_str(), r.direction.c_str(),
                    Factor(r), counts ? "" : ", reported");
    }
    std::printf("\nfast pace against the window's (upload 10 rows/s, download 6.67 rows/s):\n");
    for (const Result &r : results) {
        // Any run not exact, at either pace, fails the whole bench.
        if (!r.exact)
            allMet = false;
        if (r.pace != "fast")
            continue;
        // 50 times the window's pace on a clean line, 20 times on the faulty one.
        const double target = r.line == "clean" ? 50 : 20;
        const bool met = Factor(r) >= target;
        const bool counts = r.variant == "echo";
        if (counts)
            allMet = allMet && met && r.exact;
        std::printf("  %-4s %-12s %-6s %-8s %6.1fx (target %2.0fx%s)%s\n",
                    met && r.exact ? "ok" : (counts ? "FAIL" : "miss"), r.variant.c_str(),
                    r.line.c_str(), r.direction.c_str(), Factor(r), target,
                    counts ? "" : ", reported", r.exact ? "" : ", NOT EXACT");
    }
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Command table upload and download through the transfer engine against "
                       "tolvane-sim on loopback, for each module variant the simulator plays; "
                       "prints rows per second, the factor over the window's pace and whether "
                       "the table came back exact. Binds 127.0.0.1 at the tool port and starts "
                       "tolvane-sim on 127.0.0.2 at the module port: do not run it while tests "
                       "that use these ports run, or choose other ports."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("rows"), QStringLiteral("Rows of the table, 1 to 255 (default 255)."),
         QStringLiteral("N")},
        {QStringLiteral("tool-port"),
         QStringLiteral("Local port on 127.0.0.1 (default 10006, the tool's; 0 picks a free one)."),
         QStringLiteral("P")},
        {QStringLiteral("module-port"),
         QStringLiteral("Port the simulated module listens on (default 1501, the module's)."),
         QStringLiteral("P")},
        {QStringLiteral("pace"), QStringLiteral("exact, fast or both (default both)."),
         QStringLiteral("PACE")},
        {QStringLiteral("line"), QStringLiteral("clean, faulty or both (default both)."),
         QStringLiteral("LINE")},
        {QStringLiteral("variant"),
         QStringLiteral("echo, zeros, mixed (pattern acknowledgements, rows filed by arrival, "
                        "stored order numbers returned, order numbers out of sequence) or all "
                        "(default all)."),
         QStringLiteral("V")},
        {QStringLiteral("seed"), QStringLiteral("Seed of the simulator's faults (default 1)."),
         QStringLiteral("S")},
    });
    parser.process(app);

    bool ok = true;
    // toInt clears ok on a non-number, which the check then rejects.
    const int rows = parser.isSet("rows") ? parser.value("rows").toInt(&ok) : 255;
    if (!ok || rows < 1 || rows > 255) {
        std::fprintf(stderr, "--rows: expected 1 to 255\n");
        return 2;
    }
    // 0 lets the system pick a free port; the banner prints the one bound.
    const int toolPort = parser.isSet("tool-port") ? parser.value("tool-port").toInt(&ok) : 10006;
    if (!ok || toolPort < 0 || toolPort > 65535) {
        std::fprintf(stderr, "--tool-port: expected 0 to 65535\n");
        return 2;
    }
    const int modulePort =
        parser.isSet("module-port") ? parser.value("module-port").toInt(&ok) : kModulePort;
    if (!ok || modulePort < 1 || modulePort > 65535) {
        std::fprintf(stderr, "--module-port: expected 1 to 65535\n");
        return 2;
    }
    // An unset option reads as empty and takes the default; an unknown word leaves its list empty
    // and is rejected below.
    const QString paceChoice = parser.value("pace").isEmpty() ? "both" : parser.value("pace");
    const QString lineChoice = parser.value("line").isEmpty() ? "both" : parser.value("line");
    const QString variantChoice =
        parser.value("variant").isEmpty() ? "all" : parser.value("variant");
    // Only the faulty line passes the seed to the simulator.
    const QString seed = parser.value("seed").isEmpty() ? "1" : parser.value("seed");

    std::vector<std::pair<const char *, Pace>> paces;
    if (paceChoice == "exact" || paceChoice == "both")
        paces.push_back({"exact", Pace::Exact});
    if (paceChoice == "fast" || paceChoice == "both")
        paces.push_back({"fast", Pace::Fast});
    std::vector<Line> lines;
    if (lineChoice == "clean" || lineChoice == "both")
        lines.push_back({"clean", {}});
    if (lineChoice == "faulty" || lineChoice == "both")
        lines.push_back(
            {"faulty", {"--drop", "0.2", "--duplicate", "0.2", "--late", "0.2", "--seed", seed}});
    const std::vector<Variant> allVariants{
        {"echo", {}},
        {"zeros", {"--ack-bytes", "zeros"}},
        {"mixed",
         {"--ack-bytes", "pattern", "--filing", "arrival", "--download-order", "stored"},
         true},
    };
    std::vector<Variant> variants;
    for (const Variant &v : allVariants)
        if (variantChoice == "all" || variantChoice == QLatin1String(v.name))
            variants.push_back(v);
    if (paces.empty() || lines.empty() || variants.empty()) {
        std::fprintf(stderr, "--pace takes exact, fast or both; --line clean, faulty or both; "
                             "--variant echo, zeros, mixed or all\n");
        return 2;
    }

    QUdpSocket socket;
    // The tool's side of loopback; the simulated module answers from 127.0.0.2.
    if (!socket.bind(QHostAddress(QStringLiteral("127.0.0.1")), static_cast<quint16>(toolPort))) {
        std::fprintf(stderr, "cannot bind 127.0.0.1:%d: %s (try --tool-port 0)\n", toolPort,
                     socket.errorString().toLocal8Bit().constData());
        return 1;
    }
    std::printf("bench_table_transfer: tool socket bound to 127.0.0.1:%u; tolvane-sim module on "
                "%s:%d, serial port %d; %d rows; faulty line = 20 %% answers dropped, 20 %% "
                "duplicated, 20 %% held back until the next datagram (late, reordered); factor = "
                "rows/s over the window's pace\n",
                socket.localPort(), kModuleAddress, modulePort, kSerialPort, rows);
    std::printf("%-12s %-6s %-5s %-8s\n", "variant", "line", "pace", "transfer");
    std::fflush(stdout);

    Bench bench(socket, static_cast<quint16>(modulePort));
    std::vector<Result> results;
    for (const Variant &variant : variants) {
        const CommandTable table = BenchTable(rows, variant.permutedOrder);
        for (const Line &line : lines) {
            for (const auto &[paceName, pace] : paces) {
                QStringList args{"--quiet", "--first-ip", kModuleAddress, "--port",
                                 QString::number(modulePort)};
                args += line.simArgs;
                args += variant.simArgs;
                // A fresh simulator for each variant, line and pace, stopped at the end of the
                // iteration by its destructor.
                Simulator sim(args);
                if (!sim.waitReady()) {
                    std::fprintf(stderr, "tolvane-sim did not start (is port %d in use?)\n",
                                 modulePort);
                    return 1;
                }
                // Drops datagrams left over from the previous simulator.
                bench.drain();

                Result up{variant.name,           line.name, paceName, "upload", {}, rows,
                          1000.0 / kUploadTickMs, false};
                up.figures = bench.upload(table, pace);
                // Read after the upload; exact only when the engine succeeded and the module
                // reports as many commands as were sent.
                const std::optional<int> count = bench.commandCount();
                up.exact = up.figures.finished && count == rows;
                if (up.figures.finished && count != rows)
                    up.figures.problem = "module's command count is " +
                                         (count ? std::to_string(*count) : std::string("unknown"));
                Print(up);
                results.push_back(up);

                CommandTable received;
                Result down{variant.name,
                            line.name,
                            paceName,
                            "download",
                            {},
                            count.value_or(0),
                            1000.0 / kDownloadTickMs,
                            false};
                // An unknown count downloads with 0 as its count and Rate works on 0 rows.
                down.figures = bench.download(count.value_or(0), pace, received);
                std::string why;
                // Exact only when the engine succeeded and the rows match the table sent, in
                // order.
                down.exact = down.figures.finished && SameRows(table, received, why);
                if (down.figures.finished && !down.exact)
                    down.figures.problem = why;
                Print(down);
                results.push_back(down);
            }
        }
    }

    bool allMet = true;
    // Exit 1 when any run was not exact or an echoing module's target was missed.
    PrintTargets(results, allMet);
    std::printf("%s\n", allMet ? "every run exact; the echoing module's targets met"
                               : "some run not exact or some target of the echoing module missed");
    return allMet ? 0 : 1;
}
