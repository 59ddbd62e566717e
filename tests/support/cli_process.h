#pragma once
// Runs tolvane-cli (TOLVANE_CLI_PATH) as scripts do and collects its exit code and output. The
// event loop keeps turning meanwhile, so peers in the test's own process (a stand-in module)
// can answer.
#include <QCoreApplication>
#include "support/built_file.h"
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tolvane::testing {

struct CliResult {
    int code = -1; // -1: crashed or did not end in time
    QString out, err;
};

inline CliResult
RunCliProcess(const QStringList &args, const QByteArray &input = {},
              const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
              int limitMs = 120000) {
    QProcess cli;
    cli.setProcessEnvironment(env);
    cli.start(BuiltFile(TOLVANE_CLI_PATH), args);
    cli.write(input);
    cli.closeWriteChannel();
    const QDeadlineTimer deadline(limitMs);
    // waitForFinished() is false once the program has ended, and the end may be taken in by
    // processEvents(): the state says whether it is still running.
    while (cli.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        if (cli.waitForFinished(10))
            break;
        QCoreApplication::processEvents();
    }
    CliResult r;
    if (cli.error() == QProcess::FailedToStart)
        return r;
    if (cli.state() != QProcess::NotRunning) {
        cli.kill();
        cli.waitForFinished();
        return r;
    }
    r.code = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    r.out = QString::fromUtf8(cli.readAllStandardOutput());
    r.err = QString::fromUtf8(cli.readAllStandardError());
    return r;
}

// The same from the loopback address only, so that a search reaches only simulated modules.
inline CliResult RunCliFromLoopback(const QStringList &args) {
    return RunCliProcess(QStringList{"--from", "127.0.0.1"} + args);
}

} // namespace tolvane::testing
