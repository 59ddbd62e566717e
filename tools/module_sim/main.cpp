// tolvane-sim: simulated gateway modules on loopback, for trying the tool without hardware and
// as the peer of the integration tests.
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include "sim_options.h"
#include "sim_server.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int signo) {
    // Only async-signal-safe work here: hand the signal number to the event loop.
    const unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop so the program leaves through main with code 0.
bool CatchStopSignals(QCoreApplication &app, bool quiet) {
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, quiet] {
        unsigned char byte = 0;
        if (::read(g_signalPipe[0], &byte, 1) == 1 && !quiet)
            std::fprintf(stderr, "tolvane-sim: stopping on %s\n",
                         byte == SIGINT ? "SIGINT" : "SIGTERM");
        app.quit();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 &&
           ::sigaction(SIGINT, &action, nullptr) == 0;
}

int Fail(const QString &message) {
    std::fprintf(stderr, "tolvane-sim: %s\n", message.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolvane-sim"));

    QCommandLineParser parser;
    tolvane::sim::AddSimOptions(parser);
    if (!parser.parse(QCoreApplication::arguments()))
        return Fail(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("help-all")))
        parser.process(QCoreApplication::arguments()); // prints the help with Qt's options, exits
    const auto read = tolvane::sim::ReadSimOptions(parser);
    if (!read)
        return Fail(QString::fromStdString(read.problem().text));
    const auto &options = *read;

    if (!CatchStopSignals(app, options.quiet))
        return Fail(QStringLiteral("cannot install the SIGTERM/SIGINT handler"));

    tolvane::sim::SimServer server(options);
    QString error;
    if (!server.start(&error))
        return Fail(error);

    std::printf("%s\n", server.readyLine().toLocal8Bit().constData());
    std::fflush(stdout);
    return QCoreApplication::exec();
}
