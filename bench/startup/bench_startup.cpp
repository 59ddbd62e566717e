// Start-up time and resident memory of the configuration window, medians of RUNS runs:
//   shown: from starting the process to the window's first expose, on the offscreen platform
//          and on an X server (Xvfb, started here on a free display when it is installed);
//   memory: resident set right after the window shows, and after a search from loopback has
//          listed 250 simulated modules.
// Usage: bench_startup [RUNS] (default 10). Nothing leaves 127.0.0.0/8.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// Bounds each wait in this driver: the whole of one AwaitLine call, the window's and the
// simulator's exit, and Xvfb's exit after SIGTERM.
constexpr int kLimitMs = 30000; // safety net per step
// Passed to the simulator as --modules; Series also starts its "fewest listed" figure here, so it
// never prints more than 250.
constexpr int kModules = 250;

// One start of the window; found stays -1 unless a search run read a "found" line.
struct Run {
    double shownMs = 0;
    double rssMb = 0;
    int found = -1;
};

// Takes its copy by value so sorting leaves the caller's samples alone; empty gives 0, an even
// count averages the middle two, e.g. {3, 1, 4, 2} sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 =
// 2.5.
double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Linux only: reads the kernel's per-process status file; 0 when the file cannot be opened or has
// no VmRSS line.
double ResidentMb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Reads lines from `process` until one starts with `prefix`; empty on time-out or exit.
QByteArray AwaitLine(QProcess &process, const QByteArray &prefix) {
    // One deadline for the whole search, however many non-matching lines arrive first.
    const QDeadlineTimer deadline(kLimitMs);
    while (!deadline.hasExpired()) {
        // Lines already buffered are checked before waiting; an empty prefix matches the first
        // line of any kind.
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            if (line.startsWith(prefix))
                return line;
        }
        // Checked only after the buffer is drained, so a last line written just before exit is
        // still found.
        if (process.state() == QProcess::NotRunning)
            return {};
        // Waits at most 100 ms at a time so the exit and the deadline are rechecked.
        process.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 100)));
    }
    return {};
}

std::optional<Run> StartWindow(const QProcessEnvironment &env, bool search) {
    QProcess window;
    window.setProcessEnvironment(env);
    window.setStandardErrorFile(QProcess::nullDevice()); // Qt's platform notes
    QElapsedTimer clock;
    // Started before start() so the shown time includes launching the process.
    clock.start();
    window.start(QStringLiteral(TOLVANE_WINDOW_PATH),
                 search ? QStringList{QStringLiteral("--search")} : QStringList{});
    Run run;
    const bool shown = !AwaitLine(window, "shown").isEmpty();
    // Taken even when "shown" never came; that run is then dropped.
    run.shownMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (shown && search) {
        const QByteArray found = AwaitLine(window, "found");
        // Skips the six characters of "found "; a timed-out wait gives an empty line, read as 0.
        run.found = found.mid(6).toInt();
    }
    if (shown)
        run.rssMb = ResidentMb(window.processId());
    window.closeWriteChannel(); // the window quits when its stdin closes
    if (!window.waitForFinished(kLimitMs)) {
        ::kill(static_cast<pid_t>(window.processId()), SIGKILL);
        window.waitForFinished(kLimitMs);
    }
    if (!shown)
        return std::nullopt;
    return run;
}

// Stops at the first start that does not show and prints no figures for the series; in search mode
// prints the memory median and the fewest modules listed, otherwise the shown and memory medians.
void Series(const char *name, const QProcessEnvironment &env, int runs, bool search) {
    std::vector<double> shown, rss;
    int found = kModules;
    for (int i = 0; i < runs; ++i) {
        const std::optional<Run> run = StartWindow(env, search);
        if (!run) {
            std::printf("%-26s the window did not show\n", name);
            return;
        }
        shown.push_back(run->shownMs);
        rss.push_back(run->rssMb);
        if (search)
            found = std::min(found, run->found);
    }
    if (search)
        std::printf("%-26s memory %6.1f MB (target <= 60)   modules listed: %d of %d (fewest)\n",
                    name, Median(rss), found, kModules);
    else
        std::printf("%-26s shown %6.1f ms (target <= 300)   memory %6.1f MB (target <= 60)\n", name,
                    Median(shown), Median(rss));
    std::fflush(stdout);
}

// An X server of our own on a display nobody uses; stopped by its process id.
class Xvfb {
  public:
    bool start() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty())
            return false;
        // Tries displays :90 to :139, skipping any with a socket or lock file already present.
        for (int n = 90; n < 140; ++n) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            display_ = QStringLiteral(":%1").arg(n);
            process_.start(program, {display_, QStringLiteral("-screen"), QStringLiteral("0"),
                                     QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                     QStringLiteral("tcp")});
            const QDeadlineTimer deadline(10000);
            // Ready once the display's socket file appears; an early exit or 10 s without it moves
            // on to the next number.
            while (!deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
                if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                    return true;
                QThread::msleep(20);
            }
            // Ends the failed server before process_ is reused for the next display.
            stop();
        }
        return false;
    }
    void stop() {
        if (process_.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
            process_.waitForFinished(kLimitMs);
        }
    }
    ~Xvfb() { stop(); }
    const QString &display() const { return display_; }

  private:
    QProcess process_;
    QString display_;
};

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    // The first argument, default 10; a non-number reads as 0 and is raised to 1.
    const int runs =
        std::max(1, QCoreApplication::arguments().value(1, QStringLiteral("10")).toInt());
    std::printf("Start-up of the configuration window, medians of %d runs\n", runs);

    QProcessEnvironment offscreen = QProcessEnvironment::systemEnvironment();
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    offscreen.insert(QStringLiteral("LANGUAGE"), QStringLiteral("zh_CN"));
    Series("offscreen:", offscreen, runs, false);
    // The English window: the embedded catalogue is loaded and every caption looked up.
    QProcessEnvironment english = offscreen;
    english.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    Series("offscreen, English:", english, runs, false);

    // Stopped before the simulator starts, and again, harmlessly, by its destructor.
    Xvfb xvfb;
    if (xvfb.start()) {
        QProcessEnvironment x = QProcessEnvironment::systemEnvironment();
        x.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        x.insert(QStringLiteral("DISPLAY"), xvfb.display());
        Series("Xvfb:", x, runs, false);
        xvfb.stop();
    } else {
        std::printf("%-26s skipped: Xvfb could not be started\n", "Xvfb:");
    }

    QProcess sim;
    sim.setStandardErrorFile(QProcess::nullDevice());
    sim.start(QStringLiteral(TOLVANE_SIM_PATH),
              {QStringLiteral("--modules"), QString::number(kModules)});
    // The empty prefix takes any first line as the sign the simulator is up; empty means it exited
    // or stayed silent for kLimitMs.
    if (AwaitLine(sim, "").isEmpty()) {
        std::printf("the simulated modules did not start (is UDP port 1501 on loopback in use?)\n");
        return 1;
    }
    // Uses the offscreen, zh_CN environment.
    Series("after a 250-module search:", offscreen, runs, true);
    ::kill(static_cast<pid_t>(sim.processId()), SIGTERM);
    sim.waitForFinished(kLimitMs);
    return 0;
}
