// bench_iap: writes a 64 KB image to tolvane-bootsim with tolvane-cli and reads it back, at the
// protocol's pace and with --fast, with 512- and 1024-byte blocks, on a clean line and on one
// that drops 10 % and corrupts 10 % of the bootloader's answers. The bootloader takes the time
// the bytes need on a real 8N1 line at 115200 baud, so 11,520 bytes per second is the line's
// limit. Prints bytes per second of the block transfer (first block sent to last block
// answered), the ratio to the line, and whether the read-back equals the image. Then a
// bootloader slower than the tick (answers after 250 ms), with and without block numbers in
// its replies, at both paces. Last, what flash-write --verify adds to a write, next to the
// read-back's own time (--fast, 1024-byte blocks, clean line).
// Run by hand; never part of the tests.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>

namespace {

constexpr int kImageBytes = 64 * 1024;
constexpr int kSlowImageBytes = 10 * 1024;
constexpr double kLineBytesPerSecond = 115200.0 / 10.0;
constexpr int kCommandLimitMs = 10 * 60 * 1000;
// The protocol's pace: one block per write tick, one block request per read tick.
constexpr int kWriteTickMs = 200;
int ReadTickMs(int block) {
    return block == 1024 ? 500 : block == 512 ? 200 : 150;
}

struct Run {
    int code = -1;
    std::optional<double> bytesPerSecond;
    QString err;
    double seconds = 0; // the whole command
};

// One tolvane-bootsim, stopped by its own process id.
class Bootsim {
  public:
    explicit Bootsim(const QStringList &args) {
        process_.setProgram(QStringLiteral(TOLVANE_BOOTSIM_PATH));
        process_.setArguments(args);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (process_.waitForReadyRead(10000))
            path_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
    }
    ~Bootsim() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    const QString &path() const { return path_; }

  private:
    QProcess process_;
    QString path_;
};

Run RunCli(const QStringList &args, const QString &configHome, const QByteArray &input = {}) {
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    cli.setProcessEnvironment(env);
    cli.setStandardOutputFile(QProcess::nullDevice());
    cli.start(QStringLiteral(TOLVANE_CLI_PATH), args);
    QElapsedTimer clock;
    clock.start();
    cli.write(input);
    cli.closeWriteChannel();
    Run run;
    if (!cli.waitForFinished(kCommandLimitMs)) {
        cli.kill();
        cli.waitForFinished();
        return run;
    }
    run.seconds = clock.elapsed() / 1000.0;
    run.code = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    run.err = QString::fromUtf8(cli.readAllStandardError());
    // The command line's summary: "块传输: N 字节, S s, R B/s".
    const auto match =
        QRegularExpression(QStringLiteral("块传输: \\d+ 字节, [\\d.]+ s, (\\d+) B/s"))
            .match(run.err);
    if (match.hasMatch())
        run.bytesPerSecond = match.captured(1).toDouble();
    return run;
}

// Rate and share of the line; at the protocol's pace also the share of one block per tick
// (`tickMs`), the most that pace allows.
QString Figure(const Run &run, int block, int tickMs) {
    if (run.code != 0 || !run.bytesPerSecond)
        return QStringLiteral("failed (exit %1)").arg(run.code);
    QString text = QStringLiteral("%1 B/s %2%")
                       .arg(*run.bytesPerSecond, 6, 'f', 0)
                       .arg(100.0 * *run.bytesPerSecond / kLineBytesPerSecond, 5, 'f', 1);
    if (tickMs > 0)
        text += QStringLiteral(" (%1% of pace)")
                    .arg(100.0 * *run.bytesPerSecond * tickMs / 1000.0 / block, 5, 'f', 1);
    return text;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_iap: no temporary folder\n");
        return 1;
    }
    const QString config = dir.filePath(QStringLiteral("config"));
    const QString imagePath = dir.filePath(QStringLiteral("image.bin"));
    QByteArray image(kImageBytes, '\0');
    QRandomGenerator rng(42);
    for (char &c : image)
        c = static_cast<char>(rng.bounded(256));
    QFile imageFile(imagePath);
    if (!imageFile.open(QIODevice::WriteOnly) || imageFile.write(image) != image.size()) {
        std::fprintf(stderr, "bench_iap: cannot write %s\n", qPrintable(imagePath));
        return 1;
    }
    imageFile.close();
    if (RunCli({"flash-password", "--password-stdin"}, config, "bench1\n").code != 0) {
        std::fprintf(stderr, "bench_iap: cannot set the read-back password\n");
        return 1;
    }

    struct Line {
        const char *name;
        QStringList args;
    };
    const Line lines[] = {
        {"clean", {}},
        {"10% drop+10% corrupt", {"--drop", "0.1", "--corrupt", "0.1", "--seed", "5"}},
    };
    std::printf("64 KB image, 115200 baud 8N1 line (11520 B/s); block transfer rate and share "
                "of the line\n");
    std::printf("%-6s %-5s %-21s %-38s %-38s %s\n", "pace", "block", "line", "write", "read",
                "read-back");
    bool allExact = true;
    for (const bool fast : {false, true}) {
        for (const int block : {512, 1024}) {
            for (const Line &line : lines) {
                Bootsim sim(QStringList{"--no-text", "--events", dir.filePath("events.txt")} +
                            line.args);
                if (sim.path().isEmpty()) {
                    std::fprintf(stderr, "bench_iap: tolvane-bootsim did not start\n");
                    return 1;
                }
                QStringList common{"--port",    sim.path(), "--block", QString::number(block),
                                   "--timeout", "30"};
                if (fast)
                    common << "--fast";
                const Run write =
                    RunCli(QStringList{"flash-write"} + common + QStringList{imagePath}, config);
                const QString back = dir.filePath(QStringLiteral("back.bin"));
                QFile::remove(back);
                const Run read = RunCli(QStringList{"flash-read"} + common +
                                            QStringList{"--size", "64", "--password-stdin", back},
                                        config, "bench1\n");
                QFile backFile(back);
                const bool exact = read.code == 0 && backFile.open(QIODevice::ReadOnly) &&
                                   backFile.readAll() == image;
                allExact = allExact && exact && write.code == 0;
                std::printf("%-6s %-5d %-21s %-38s %-38s %s\n", fast ? "fast" : "paced", block,
                            line.name, qPrintable(Figure(write, block, fast ? 0 : kWriteTickMs)),
                            qPrintable(Figure(read, block, fast ? 0 : ReadTickMs(block))),
                            exact ? "exact" : "DIFFERS");
                std::fflush(stdout);
            }
        }
    }

    // Bootloaders slower than the tick: 10 KB, 512-byte blocks, answers after 250 ms, with and
    // without the block number in the reply's header.
    const QString smallPath = dir.filePath(QStringLiteral("small.bin"));
    const QByteArray small = image.left(kSlowImageBytes);
    QFile smallFile(smallPath);
    if (!smallFile.open(QIODevice::WriteOnly) || smallFile.write(small) != small.size()) {
        std::fprintf(stderr, "bench_iap: cannot write %s\n", qPrintable(smallPath));
        return 1;
    }
    smallFile.close();
    const Line slowBootloaders[] = {
        {"250 ms, echo", {"--reply-delay", "250"}},
        {"250 ms, AA 55 header", {"--reply-delay", "250", "--reply-header", "aa55"}},
    };
    std::printf("\n10 KB image, 512-byte blocks, a bootloader answering after 250 ms (the tick "
                "is 200 ms)\n");
    std::printf("%-6s %-21s %-38s %-38s %s\n", "pace", "bootloader", "write", "read", "read-back");
    for (const bool fast : {false, true}) {
        for (const Line &line : slowBootloaders) {
            Bootsim sim(QStringList{"--no-text", "--events", dir.filePath("events.txt")} +
                        line.args);
            if (sim.path().isEmpty()) {
                std::fprintf(stderr, "bench_iap: tolvane-bootsim did not start\n");
                return 1;
            }
            QStringList common{"--port", sim.path(), "--block", "512", "--timeout", "30"};
            if (fast)
                common << "--fast";
            const Run write =
                RunCli(QStringList{"flash-write"} + common + QStringList{smallPath}, config);
            const QString back = dir.filePath(QStringLiteral("back.bin"));
            QFile::remove(back);
            const Run read = RunCli(QStringList{"flash-read"} + common +
                                        QStringList{"--size", "10", "--password-stdin", back},
                                    config, "bench1\n");
            QFile backFile(back);
            const bool exact =
                read.code == 0 && backFile.open(QIODevice::ReadOnly) && backFile.readAll() == small;
            allExact = allExact && exact && write.code == 0;
            std::printf("%-6s %-21s %-38s %-38s %s\n", fast ? "fast" : "paced", line.name,
                        qPrintable(Figure(write, 512, 0)), qPrintable(Figure(read, 512, 0)),
                        exact ? "exact" : "DIFFERS");
            std::fflush(stdout);
        }
    }

    // Write, then verify: the command's time against a write and a read-back on their own.
    {
        std::printf("\n64 KB image, --fast, 1024-byte blocks, clean line: write --verify\n");
        Bootsim sim(QStringList{"--no-text", "--events", dir.filePath("events.txt")});
        if (sim.path().isEmpty()) {
            std::fprintf(stderr, "bench_iap: tolvane-bootsim did not start\n");
            return 1;
        }
        const QStringList common{"--port",    sim.path(), "--block", "1024",
                                 "--timeout", "30",       "--fast"};
        const Run write =
            RunCli(QStringList{"flash-write"} + common + QStringList{imagePath}, config);
        const QString back = dir.filePath(QStringLiteral("back.bin"));
        const Run read = RunCli(QStringList{"flash-read"} + common +
                                    QStringList{"--size", "64", "--password-stdin", back},
                                config, "bench1\n");
        const Run verified = RunCli(
            QStringList{"flash-write"} + common + QStringList{imagePath, "--verify"}, config);
        allExact = allExact && write.code == 0 && read.code == 0 && verified.code == 0;
        std::printf("write %.2f s, read-back %.2f s, write --verify %.2f s (exit %d): "
                    "--verify adds %.2f s\n",
                    write.seconds, read.seconds, verified.seconds, verified.code,
                    verified.seconds - write.seconds);
    }
    return allExact ? 0 : 1;
}
