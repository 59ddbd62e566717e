#pragma once
// Every command of tolvane-cli declared once: its arguments, its options with their types and
// ranges, and its help. The parser, the usage text and each command's help come from here.
#include <QString>
#include <QStringList>
#include <vector>

#include "bootloader/iap_limits.h"

namespace tolvane::cli {

// A command-table file holds at most this many rows (sections "0" to "100").
inline constexpr int kMaxFileRows = 101;
// The largest firmware image read back or written, in KB.
inline constexpr int kMaxReadKb = static_cast<int>(iap::kMaxImageKb);

enum class ValueType {
    None,    // a flag
    Text,    // any text (a file, a device, NAME=VALUE)
    Int,     // a whole number in [min, max]
    Seconds, // seconds, fractions allowed, above 0 and at most a day
    Choice,  // one of `choices`
};

struct OptionSpec {
    QString name; // with the leading "--"
    ValueType type = ValueType::None;
    int min = 0;
    int max = 0;
    QStringList choices;
    bool repeatable = false;
};

struct CommandSpec {
    QString name;
    QStringList positionals;     // required ones first
    int optionalPositionals = 0; // how many of the last positionals may be left out
    std::vector<OptionSpec> options;
    QString help; // the command's lines of the usage text
    // The last positional may be given any number of times (none when it is optional).
    bool repeatsLast = false;
};

// The commands in the order of the usage text.
const std::vector<CommandSpec> &CommandSpecs();
const CommandSpec *FindCommand(const QString &name);
// Options every command takes (--from, --sender, --trace, --verbose).
const std::vector<OptionSpec> &GlobalOptions();

// The whole usage text (--help).
QString UsageText();
// One command's help (COMMAND --help).
QString CommandUsage(const CommandSpec &command);

} // namespace tolvane::cli
