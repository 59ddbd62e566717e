#pragma once
// The simulator's command line, read into a plain struct.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include "fault_plan.h"
#include "simulated_module.h"
#include "problem/problem.h"

namespace tolvane::sim {

constexpr int kMaxModules = 254;

struct SimOptions {
    std::vector<ModuleIdentity> modules;
    FaultSettings faults;
    TableSettings tables;
    std::chrono::microseconds replySpacing{100};
    std::uint16_t port = kModulePort;
    // Answers leave from this port of the module's address (0: one the system picks); none:
    // from the port the request came to.
    std::optional<std::uint16_t> replyPort;
    bool quiet = false;
    // The faults apply only to the modules at these addresses; empty: to every module.
    std::vector<Ipv4> faulty;
    // These modules answer searches and nothing else.
    std::vector<Ipv4> silent;
};

// Declares every option, with the help text `--help` prints.
void AddSimOptions(QCommandLineParser &parser);

// The options a parsed command line stands for, or the problem (InvalidInput) naming the option
// that is wrong.
ProblemOr<SimOptions> ReadSimOptions(const QCommandLineParser &parser);

// Parses `args` (program name first) and reads them.
ProblemOr<SimOptions> ParseSimOptions(const QStringList &args);

QString Ipv4Text(const Ipv4 &ip);

} // namespace tolvane::sim
