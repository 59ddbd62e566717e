#pragma once
// tolvane-cli table-export / table-import: command tables to and from CSV, through the same
// file and table code as the window.
#include <QStringList>
#include <QTextStream>
#include <optional>

#include "cli/cli_parser.h"

namespace tolvane::cli {

// Runs table-export or table-import; returns the exit code or throws a Failure.
int RunTableFileCommand(const ParsedArgs &args, QTextStream &out);

} // namespace tolvane::cli
