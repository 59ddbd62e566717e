#pragma once
// The firmware commands of the command line: write an image to the module's serial
// bootloader, read it back, restart or reset the module, and set the read-back password.
// They drive the same upgrade engine as the upgrade window, over the serial adapter.
#include <QStringList>
#include <QTextStream>

#include "cli/cli_parser.h"

namespace tolvane::cli {

// Runs one flash-* command; returns the exit code or throws a Failure.
int RunFlashCommand(const ParsedArgs &args, QTextStream &out, QTextStream &err);

} // namespace tolvane::cli
