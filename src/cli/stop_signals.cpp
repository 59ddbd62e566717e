/*
 * Turns SIGINT and SIGTERM into one call of a stop callback on the event loop through a global
 * self-pipe. Only the first live instance owns the pipe and installs handlers; a second made
 * meanwhile does nothing. The owner's destructor restores the previous handlers and closes the
 * pipe.
 */
#include "cli/stop_signals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tolvane::cli {

namespace {

int g_pipe[2] = {-1, -1};

void OnStopSignal(int) {
    // Only async-signal-safe work here: wake the event loop.
    const int saved = errno;
    const unsigned char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

StopSignals::StopSignals(std::function<void()> stop) : stop_(std::move(stop)) {
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    owner_ = true;
    notifier_ = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char bytes[16];
        // The read end is non-blocking, so this empties every pending byte and stops once none is
        // left; several signals fold into one wake.
        while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
        }
        const bool first = !caught_;
        caught_ = true;
        if (first && stop_)
            stop_();
    });
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, nullptr, &oldInt_);
    ::sigaction(SIGTERM, nullptr, &oldTerm_);
    installed_ = true;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

StopSignals::~StopSignals() {
    if (!owner_)
        return;
    if (installed_) {
        ::sigaction(SIGINT, &oldInt_, nullptr);
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    notifier_.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

} // namespace tolvane::cli
