#pragma once
// A tolvane-sim process for tests: started with arguments, waited for by its ready line and
// stopped by its own process id. TOLVANE_SIM_PATH names the program.
#include <QDeadlineTimer>
#include "support/built_file.h"
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <csignal>

namespace tolvane::testing {

constexpr int kLimitMs = 10000; // safety net only; nothing here should take close to it

// One simulator process, stopped by its own id when the test is done with it.
class SimProcess {
  public:
    explicit SimProcess(const QStringList &args) {
        process_.setProgram(BuiltFile(TOLVANE_SIM_PATH));
        process_.setArguments(args);
        process_.start();
    }
    ~SimProcess() {
        if (process_.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
            process_.waitForFinished(kLimitMs);
        }
    }

    // Waits for the ready line; empty when the process ends or the limit passes first.
    QString waitReady() {
        if (!waitFor([this] { return out_.contains('\n'); }))
            return {};
        return QString::fromLocal8Bit(out_.left(out_.indexOf('\n')));
    }

    // Waits until stderr holds `text` `times` times.
    bool waitLog(const QString &text, int times = 1) {
        return waitFor([&] { return QString::fromLocal8Bit(err_).count(text) >= times; });
    }

    // Waits for the process to end on its own; its exit code, or -1 on a crash or time-out.
    int waitExit() {
        if (!process_.waitForFinished(kLimitMs))
            return -1;
        collect();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    int stop(int signo) {
        ::kill(static_cast<pid_t>(process_.processId()), signo);
        return waitExit();
    }

    QString out() const { return QString::fromLocal8Bit(out_); }
    // Takes in what the process has written so far.
    QString err() {
        collect();
        return QString::fromLocal8Bit(err_);
    }

  private:
    void collect() {
        out_ += process_.readAllStandardOutput();
        err_ += process_.readAllStandardError();
    }
    template <class Done> bool waitFor(Done done) {
        const QDeadlineTimer deadline(kLimitMs);
        collect();
        while (!done()) {
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
                return false;
            // Returns as soon as either pipe has data, or after the slice.
            process_.waitForReadyRead(
                static_cast<int>(std::min<qint64>(deadline.remainingTime(), 50)));
            collect();
        }
        return true;
    }

    QProcess process_;
    QByteArray out_, err_;
};

} // namespace tolvane::testing
