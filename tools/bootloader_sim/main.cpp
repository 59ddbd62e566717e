// tolvane-bootsim: a simulated serial bootloader on a pseudo-terminal, for trying the firmware
// upgrade without hardware and as the peer of its tests.
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "bootsim_options.h"
#include "bootsim_server.h"

namespace {

// Self-pipe for the stop signals: the handler writes one byte to the write end, and the read end
// is the descriptor Run watches to stop serving.
int g_stopPipe[2] = {-1, -1};

void OnStopSignal(int) {
    // Only one write happens in signal context; its result is dropped, because a full non-blocking
    // pipe already holds a pending stop.
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_stopPipe[1], &byte, 1);
}

int Fail(const QString &message) {
    std::fprintf(stderr, "tolvane-bootsim: %s\n", message.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    bool help = false;
    const auto read = tolvane::bootsim::ParseBootsimOptions(QCoreApplication::arguments(), help);
    // The parse result holds either options or a text; the text is the help to print when `help`
    // was set, and an error message otherwise.
    if (const QString *text = std::get_if<QString>(&read)) {
        if (help) {
            std::printf("%s", text->toLocal8Bit().constData());
            return 0;
        }
        return Fail(*text);
    }
    // The pipe exists before the handlers are installed, so a signal never reaches a handler that
    // writes to descriptor -1.
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return Fail(QStringLiteral("cannot create the stop pipe"));
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0)
        return Fail(QStringLiteral("cannot install the SIGTERM/SIGINT handler"));

    tolvane::bootsim::BootsimServer server(std::get<tolvane::bootsim::BootsimOptions>(read));
    std::string error;
    if (!server.Start(error))
        return Fail(QString::fromStdString(error));
    // The readiness line: the path to open.
    std::printf("%s\n", server.slavePath().c_str());
    // Flushed at once, so a parent reading stdout through a pipe gets the path before Run starts
    // serving.
    std::fflush(stdout);
    server.Run(g_stopPipe[0]);
    return 0;
}
