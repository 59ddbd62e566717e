#pragma once
// The firmware commands of the command line: write an image to the module's serial
// bootloader, read it back, restart or reset the module, and set the read-back password.
// They drive the same upgrade engine as the upgrade window, over the serial adapter.
#include <QStringList>
#include <QTextStream>

namespace tolvane::cli {

bool IsFlashCommand(const QString &command);

// Runs one flash-* command line (`arguments` starts with the command); returns the exit code
// or throws CliExit.
int RunFlashCommand(const QStringList &arguments, QTextStream &out, QTextStream &err);

} // namespace tolvane::cli
