#pragma once
// One parser for every command line of tolvane-cli, over the declaration in cli_interface.h.
// It checks every argument before any file, port or socket is touched.
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

#include "cli/cli_interface.h"

namespace tolvane::cli {

struct ParsedArgs {
    enum class Request { Run, Help, Version };
    Request request = Request::Run;
    const CommandSpec *command = nullptr; // null with Help: the whole usage text
    QStringList positionals;
    // Given options by name ("--fast"), each with its values (empty for a flag).
    QMap<QString, QStringList> options;

    bool has(const QString &option) const { return options.contains(option); }
    QString text(const QString &option) const { return options.value(option).value(0); }
    QStringList texts(const QString &option) const { return options.value(option); }
    // Values the parser already checked against the option's type.
    std::optional<int> integer(const QString &option) const;
    double seconds(const QString &option, double fallback) const;
    bool verbose() const { return has(QStringLiteral("--verbose")); }
};

// Throws a Failure (InvalidInput) naming the fault, followed by the command's usage.
ParsedArgs ParseCommandLine(const QStringList &arguments);

} // namespace tolvane::cli
