#pragma once
// tolvane-cli table-export / table-import: command tables to and from CSV, through the same
// file and table code as the window.
#include <QStringList>
#include <QTextStream>
#include <optional>

namespace tolvane::cli {

// Runs the command when rest (the command line without the program name and --from options)
// names one of the two; nullopt for any other command. Returns the exit code.
std::optional<int> RunTableFileCommand(const QStringList &rest, QTextStream &out, QTextStream &err);

} // namespace tolvane::cli
