/*
 * Turns the raw argument list into ParsedArgs in one pass over the words. Options are held aside
 * until the command name is known, then checked against that command's declaration and the global
 * options. CheckValue validates each value by its declared type. Any fault throws a CliFailure of
 * kind InvalidInput carrying the reason plus the matching usage text, and the runner maps that to
 * the bad-input exit code. Because every check runs here, the runner can index positionals and
 * read option values without checking them again.
 */
#include "cli_parser.h"

#include <QRegularExpression>

#include "cli/cli_runner.h"
#include "platform/language.h"
#include "protocol/quote.h"

namespace tolvane::cli {

namespace {

// One day, the upper bound for Seconds options. The refusal message repeats 86400 literally, so
// change both together.
constexpr double kMaxSeconds = 86400;

QString Quoted(const QString &text) {
    return QString::fromStdString(QuoteValue(text.toStdString()));
}

// With no command known, the full usage follows the reason. chopped(1) drops the usage text's last
// character, which for the untranslated tail is its closing newline, so the runner's own newline
// does not leave a blank line.
[[noreturn]] void Refuse(const QString &reason, const CommandSpec *command) {
    throw CliFailure(ProblemKind::InvalidInput,
                     reason + QLatin1Char('\n') +
                         (command ? CommandUsage(*command) : UsageText()).chopped(1));
}

// First match by exact name; null means the list does not declare the option.
const OptionSpec *FindOption(const std::vector<OptionSpec> &options, const QString &name) {
    for (const OptionSpec &option : options)
        if (option.name == name)
            return &option;
    return nullptr;
}

// Text values and flags pass unchecked. Numbers and choices are trimmed before checking, so " 5"
// passes for --jobs, but the untrimmed text is what gets stored.
void CheckValue(const OptionSpec &option, const QString &value, const CommandSpec *command) {
    switch (option.type) {
    case ValueType::None:
    case ValueType::Text:
        return;
    case ValueType::Int: {
        bool ok = false;
        const int n = value.trimmed().toInt(&ok);
        if (!ok || n < option.min || n > option.max)
            Refuse(QTr("cli", "%1 %2 无效：应为 %3 到 %4 的整数。")
                       .arg(option.name, Quoted(value))
                       .arg(option.min)
                       .arg(option.max),
                   command);
        return;
    }
    case ValueType::Seconds: {
        bool ok = false;
        const double s = value.trimmed().toDouble(&ok);
        // !(s > 0) also rejects NaN, which a plain s <= 0 test would let through.
        if (!ok || !(s > 0) || s > kMaxSeconds)
            Refuse(QTr("cli", "%1 %2 无效：应为大于 0、至多 86400（一天）的秒数，可带小数。")
                       .arg(option.name, Quoted(value)),
                   command);
        return;
    }
    case ValueType::Choice:
        // Example: search --format xml. The choices are text, csv and json, so last becomes json
        // and the message lists "text、csv" before it.
        if (!option.choices.contains(value.trimmed())) {
            QStringList all = option.choices;
            const QString last = all.takeLast();
            // A plain word reads best as typed ("--block 100"); anything else is quoted.
            static const QRegularExpression plain(QStringLiteral("^[0-9A-Za-z._-]+$"));
            const QString shown = plain.match(value).hasMatch() ? value : Quoted(value);
            Refuse(QTr("cli", "%1 %2 无效：应为 %3 或 %4。")
                       .arg(option.name, shown, all.join(QTr("cli", "、")), last),
                   command);
        }
        return;
    }
}

} // namespace

// Relies on the parser having already accepted the text. An absent option gives nullopt rather
// than 0, so callers can tell "not given" from "--count 0".
std::optional<int> ParsedArgs::integer(const QString &option) const {
    if (!has(option))
        return std::nullopt;
    return text(option).trimmed().toInt();
}

// Returns fallback when the option is absent. A present value was already checked to be above 0
// and at most a day.
double ParsedArgs::seconds(const QString &option, double fallback) const {
    return has(option) ? text(option).trimmed().toDouble() : fallback;
}

ParsedArgs ParseCommandLine(const QStringList &arguments) {
    ParsedArgs parsed;
    QStringList words; // the command and its positional arguments
    bool help = false;
    // The command is known only once its name is read, and options may come before it: they
    // are kept and checked against it at the end.
    std::vector<std::pair<QString, std::optional<QString>>> pending;
    // A value is attached either as --name=value or as the next word. A next word that begins with
    // "--" is never taken as a value, so "--report --fast" leaves --report without one, and it is
    // refused further down.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (!arg.startsWith(QLatin1String("--"))) {
            words << arg;
            continue;
        }
        // --help and --version act wherever they appear on the line and are never stored as
        // options.
        if (arg == QLatin1String("--help")) {
            help = true;
            continue;
        }
        if (arg == QLatin1String("--version")) {
            parsed.request = ParsedArgs::Request::Version;
            continue;
        }
        const int eq = arg.indexOf(QLatin1Char('='));
        const QString name = eq > 0 ? arg.left(eq) : arg;
        std::optional<QString> value;
        if (eq > 0)
            value = arg.mid(eq + 1);
        pending.emplace_back(name, value);
        // Whether the next word is this option's value is decided by its declaration, which
        // for a command's option is known only once the command is: look it up in all of them
        // (an option name has one type in every command that takes it).
        const OptionSpec *spec = FindOption(GlobalOptions(), name);
        for (const CommandSpec &command : CommandSpecs())
            if (!spec)
                spec = FindOption(command.options, name);
        if (!value && spec && spec->type != ValueType::None && i + 1 < arguments.size() &&
            !arguments[i + 1].startsWith(QLatin1String("--")))
            pending.back().second = arguments[++i];
    }
    // --version wins over everything else, even an unknown or missing command.
    if (parsed.request == ParsedArgs::Request::Version)
        return parsed;
    // "help COMMAND" equals "COMMAND --help". An unknown command name is refused even when help is
    // requested.
    if (words.value(0) == QLatin1String("help")) {
        help = true;
        words.removeFirst();
    }
    if (!words.isEmpty()) {
        parsed.command = FindCommand(words[0]);
        if (!parsed.command)
            Refuse(QTr("cli", "命令或参数有误: %1").arg(arguments.join(QLatin1Char(' '))), nullptr);
    }
    if (help) {
        parsed.request = ParsedArgs::Request::Help;
        return parsed;
    }
    // Reached only without help, so a bare "--help" still prints the full usage.
    if (!parsed.command)
        Refuse(QTr("cli", "缺少命令。"), nullptr);
    const CommandSpec *command = parsed.command;
    // Command options are looked up before global ones. A flag given twice is recorded once; a
    // valued option given twice is refused unless declared repeatable.
    for (const auto &[name, value] : pending) {
        const OptionSpec *spec = FindOption(command->options, name);
        if (!spec)
            spec = FindOption(GlobalOptions(), name);
        if (!spec)
            Refuse(QTr("cli", "%1 不认识的参数 %2").arg(command->name, Quoted(name)), command);
        if (spec->type == ValueType::None) {
            if (value)
                Refuse(QTr("cli", "%1 不带值。").arg(name), command);
            parsed.options.insert(name, {});
            continue;
        }
        if (!value || value->isEmpty())
            Refuse(QTr("cli", "%1 需要一个值。").arg(name), command);
        if (parsed.options.contains(name) && !spec->repeatable)
            Refuse(QTr("cli", "%1 只能给一次。").arg(name), command);
        CheckValue(*spec, *value, command);
        parsed.options[name] << *value;
    }
    // Example: table-export has positionals FILE and CSV with one optional, so most is 2 and least
    // is 1. One or two words pass; three are refused. Backup's repeatsLast lets any number of
    // IP|MAC words follow DIR.
    parsed.positionals = words.mid(1);
    const auto given = parsed.positionals.size();
    const auto most = command->positionals.size();
    const auto least = most - command->optionalPositionals;
    if (given < least)
        Refuse(QTr("cli", "%1 缺少参数 %2。")
                   .arg(command->name, command->positionals.mid(given).join(QLatin1Char(' '))),
               command);
    if (given > most && !command->repeatsLast)
        Refuse(QTr("cli", "%1 多余的参数 %2")
                   .arg(command->name, Quoted(parsed.positionals.mid(most).join(QLatin1Char(' ')))),
               command);
    return parsed;
}

} // namespace tolvane::cli
