#pragma once
// Runs tolvane-cli (TOLVANE_CLI_PATH) on a pseudo-terminal, as a user at a terminal does: each
// answer is typed once its prompt has appeared. Link with util (forkpty).
#include <QByteArray>
#include <QDeadlineTimer>
#include "support/built_file.h"
#include <QString>
#include <QStringList>
#include <QThread>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tolvane::testing {

// The exit code (-1 on a crash or past the limit) and everything shown. `env`: variables set
// for the program.
inline std::pair<int, QByteArray>
RunOnTerminal(const QStringList &args, const std::vector<std::pair<QString, QByteArray>> &typing,
              const std::vector<std::pair<QByteArray, QByteArray>> &env = {}, int limitMs = 10000) {
    const QByteArray program = BuiltFile(TOLVANE_CLI_PATH).toLocal8Bit();
    std::vector<QByteArray> argBytes{program};
    for (const QString &a : args)
        argBytes.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        for (const auto &[name, value] : env)
            ::setenv(name.constData(), value.constData(), 1);
        ::execv(program.constData(), argv.data());
        ::_exit(127);
    }
    if (pid < 0)
        return {-1, {}};
    QByteArray screen;
    std::size_t next = 0;
    const QDeadlineTimer deadline(limitMs);
    while (!deadline.hasExpired()) {
        if (next < typing.size() && QString::fromUtf8(screen).contains(typing[next].first)) {
            const QByteArray &keys = typing[next].second;
            [[maybe_unused]] const ssize_t n =
                ::write(master, keys.constData(), static_cast<size_t>(keys.size()));
            ++next;
        }
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buffer[1024];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break; // the program has ended and closed the terminal
        screen.append(buffer, n);
    }
    // The terminal closes a moment before the process has ended.
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0 && !deadline.hasExpired())
        QThread::msleep(10);
    if (deadline.hasExpired() && ::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ::close(master);
        return {-1, screen};
    }
    ::close(master);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, screen};
}

} // namespace tolvane::testing
