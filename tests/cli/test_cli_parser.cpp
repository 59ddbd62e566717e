// The command-line parser in-process: each refused command line as a row (exit code 2, the
// fault named, the command's usage after it), and what good lines parse into.
#include <QStringList>
#include <QTextStream>
#include <gtest/gtest.h>
#include <map>

#include "cli/cli_parser.h"
#include "cli/cli_runner.h"

namespace tolvane::cli {
namespace {

// One refused command line: label names the generated test, mentions must appear in the problem
// text, and usage is a fragment of the usage text that must appear with it.
struct Refused {
    const char *label;
    QStringList args;
    const char *mentions;
    const char *usage; // a line of the usage that follows
};

class ParserRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(ParserRefuses, WithExitTwoAndTheCommandsUsage) {
    const Refused &row = GetParam();
    // The parser must throw Failure. A normal return fails through FAIL(), and other exception
    // types escape the catch and are reported by gtest.
    try {
        ParseCommandLine(row.args);
        FAIL() << "accepted " << row.args.join(' ').toStdString();
    } catch (const Failure &e) {
        const QString reason = QString::fromStdString(e.problem().text);
        // The exit code is derived from the failure's kind, so every row checks the mapping as
        // well as the text.
        EXPECT_EQ(ExitCodeFor(e.kind()), 2);
        EXPECT_TRUE(reason.contains(QString::fromUtf8(row.mentions))) << e.problem().text;
        EXPECT_TRUE(reason.contains(QString::fromUtf8(row.usage))) << e.problem().text;
    }
}

// Notable rows: an option-like word such as --fast is not taken as --report's value; "--trace="
// counts as missing its value; 86400.5 is refused, so a day is the inclusive limit; and without a
// command the general usage follows.
INSTANTIATE_TEST_SUITE_P(
    Table, ParserRefuses,
    ::testing::Values(
        Refused{"UnknownOption",
                {"show", "127.0.0.2", "--colour"},
                "show 不认识的参数 “--colour”",
                "  show IP "},
        Refused{
            "OptionOfAnotherCommand", {"reboot", "127.0.0.2", "--yes"}, "“--yes”", "  reboot IP "},
        Refused{"MissingValue",
                {"write", "127.0.0.2", "--params"},
                "--params 需要一个值。",
                "  write IP "},
        Refused{"OptionAsValue",
                {"fleet", "plan.csv", "--report", "--fast"},
                "--report 需要一个值。",
                "  fleet PLAN.csv"},
        Refused{"EmptyValue", {"--trace=", "search"}, "--trace 需要一个值。", "  search "},
        Refused{"FlagWithValue", {"fleet", "p.csv", "--fast=yes"}, "--fast 不带值。", "  fleet "},
        Refused{"BadInt",
                {"fleet", "p.csv", "--jobs", "many"},
                "--jobs “many” 无效：应为 1 到 256",
                "  fleet "},
        Refused{"IntBelowRange",
                {"table-download", "127.0.0.2", "1", "d.par", "--count", "-1"},
                "--count “-1” 无效：应为 0 到 101 的整数。",
                "  table-download IP PORT FILE"},
        Refused{"IntAboveRange",
                {"flash-read", "--port", "/dev/x", "--size", "1025", "o"},
                "--size “1025” 无效：应为 1 到 1024 的整数。",
                "  flash-read "},
        Refused{"ChoiceNotOffered",
                {"flash-write", "--port", "/dev/x", "--block", "100", "a.bin"},
                "--block 100 无效：应为 64、128、256、512 或 1024。",
                "  flash-write "},
        Refused{"FormatNotOffered",
                {"search", "--format", "xml"},
                "--format xml 无效：应为 text、csv 或 json。",
                "  search "},
        Refused{"TimeoutZero",
                {"table-upload", "127.0.0.2", "1", "t.par", "--timeout", "0"},
                "--timeout “0” 无效：应为大于 0、至多 86400（一天）的秒数，可带小数。",
                "  table-upload "},
        Refused{
            "TimeoutAboveADay", {"fleet", "p.csv", "--timeout", "86400.5"}, "86400", "  fleet "},
        Refused{"TimeoutNotANumber",
                {"flash-write", "--port", "/dev/x", "--timeout", "soon", "a.bin"},
                "--timeout “soon” 无效",
                "  flash-write "},
        Refused{"OptionGivenTwice",
                {"fleet", "p.csv", "--jobs", "2", "--jobs", "3"},
                "--jobs 只能给一次。",
                "  fleet "},
        Refused{"MissingArgument",
                {"save-params", "127.0.0.2"},
                "save-params 缺少参数 FILE。",
                "  save-params IP FILE"},
        Refused{"TooManyArguments",
                {"table-export", "t.par", "--verbose", "extra", "more"},
                "table-export 多余的参数 “more”",
                "  table-export FILE [CSV]"},
        Refused{"UnknownCommand", {"frobnicate"}, "命令或参数有误: frobnicate", "  doctor "},
        Refused{"NoCommand", {"--from", "127.0.0.1"}, "缺少命令。", "退出码: "}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(Parser, ReadsOptionsAnywhereAndFractionalTimeouts) {
    // Options appear before the command, between positionals and after them. Both --from values
    // are kept in order, and the "--name=value" form is read.
    const ParsedArgs a =
        ParseCommandLine({"--from", "127.0.0.1", "table-upload", "--fast", "127.0.0.2",
                          "--timeout=0.5", "2", "t.par", "--verbose", "--from", "127.0.0.2"});
    ASSERT_EQ(a.request, ParsedArgs::Request::Run);
    EXPECT_EQ(a.command->name, QStringLiteral("table-upload"));
    EXPECT_EQ(a.positionals, (QStringList{"127.0.0.2", "2", "t.par"}));
    EXPECT_EQ(a.texts("--from"), (QStringList{"127.0.0.1", "127.0.0.2"}));
    EXPECT_TRUE(a.has("--fast"));
    EXPECT_TRUE(a.verbose());
    // The default of 10 is ignored because --timeout was given; an option that was not given, like
    // --count, yields an empty optional.
    EXPECT_DOUBLE_EQ(a.seconds("--timeout", 10), 0.5);
    EXPECT_FALSE(a.integer("--count").has_value());
}

// backup names any number of modules after its folder, or none for every module found.
TEST(Parser, BackupTakesAnyNumberOfModules) {
    EXPECT_EQ(ParseCommandLine({"backup", "d"}).positionals, (QStringList{"d"}));
    // Options mixed among positionals, like --fast here, do not end the list of modules.
    EXPECT_EQ(
        ParseCommandLine({"backup", "d", "127.0.0.2", "--fast", "00-00-00-22-36-79", "127.0.0.4"})
            .positionals,
        (QStringList{"d", "127.0.0.2", "00-00-00-22-36-79", "127.0.0.4"}));
    EXPECT_EQ(ParseCommandLine({"fleet", "p.csv", "--map", "a=b", "--map", "c=d"}).texts("--map"),
              (QStringList{"a=b", "c=d"}));
    // backup still requires its folder, while diff takes no more than two arguments.
    EXPECT_THROW(ParseCommandLine({"backup"}), Failure);
    EXPECT_THROW(ParseCommandLine({"diff", "a", "b", "c"}), Failure);
}

TEST(Parser, EveryCommandTakesVerbose) {
    for (const CommandSpec &command : CommandSpecs()) {
        // Each declared positional name is used as its own value, giving the shortest line each
        // command accepts, plus --verbose.
        QStringList args{command.name};
        for (const QString &positional : command.positionals)
            args << positional;
        args << "--verbose";
        // Every flash- command except flash-password needs --port to parse, so it is added.
        if (command.name.startsWith("flash-") && command.name != "flash-password")
            args << "--port"
                 << "/dev/x";
        EXPECT_NO_THROW(ParseCommandLine(args)) << args.join(' ').toStdString();
    }
}

// Options are read before the command is known, by their name alone: a name must mean the same
// in every command, and no command may redeclare a global option.
TEST(Parser, AnOptionNameHasOneTypeEverywhere) {
    std::map<QString, ValueType> seen;
    // Global options go in first, so a command option that reuses a global name is caught by both
    // checks.
    for (const OptionSpec &option : GlobalOptions())
        seen.emplace(option.name, option.type);
    for (const CommandSpec &command : CommandSpecs())
        for (const OptionSpec &option : command.options) {
            for (const OptionSpec &global : GlobalOptions())
                EXPECT_NE(option.name, global.name) << command.name.toStdString();
            // emplace keeps the first type seen for a name; on a repeated name, first is false and
            // the types must match.
            const auto [it, first] = seen.emplace(option.name, option.type);
            EXPECT_TRUE(first || it->second == option.type)
                << option.name.toStdString() << " in " << command.name.toStdString();
        }
}

// Help wins over an unknown option (write --bogus --help), and --version yields no command even
// when one was named.
TEST(Parser, HelpAndVersionAreRequestsNotCommands) {
    const struct {
        QStringList args;
        ParsedArgs::Request request;
        const char *command; // null: none
    } rows[] = {
        {{"--help"}, ParsedArgs::Request::Help, nullptr},
        {{"help"}, ParsedArgs::Request::Help, nullptr},
        {{"fleet", "--help"}, ParsedArgs::Request::Help, "fleet"},
        {{"help", "table-upload"}, ParsedArgs::Request::Help, "table-upload"},
        {{"write", "--bogus", "--help"}, ParsedArgs::Request::Help, "write"},
        {{"--version"}, ParsedArgs::Request::Version, nullptr},
        {{"search", "--version"}, ParsedArgs::Request::Version, nullptr},
    };
    for (const auto &row : rows) {
        const ParsedArgs a = ParseCommandLine(row.args);
        EXPECT_EQ(a.request, row.request) << row.args.join(' ').toStdString();
        // A null command on either side is compared as an empty string.
        EXPECT_EQ(a.command ? a.command->name.toStdString() : "", row.command ? row.command : "")
            << row.args.join(' ').toStdString();
    }
}

struct RunResult {
    int code;
    QString out;
    QString err;
};

RunResult RunInProcess(const QStringList &args) {
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    // CliRunner writes into QTextStreams over these QStrings.
    const int code = CliRunner(outStream, errStream).Run(args);
    // The streams buffer, so they must be flushed before out and err are copied into the result.
    outStream.flush();
    errStream.flush();
    return {code, out, err};
}

TEST(Runner, PrintsHelpAndVersionWithExitZero) {
    const RunResult whole = RunInProcess({"--help"});
    EXPECT_EQ(whole.code, 0);
    // The whole help includes the usage of every command, checked here through fleet and doctor.
    EXPECT_TRUE(whole.out.contains("  fleet PLAN.csv") && whole.out.contains("  doctor "))
        << whole.out.toStdString();

    const RunResult one = RunInProcess({"table-upload", "--help"});
    EXPECT_EQ(one.code, 0);
    EXPECT_TRUE(one.out.contains("  table-upload IP PORT FILE [--renumber | --as-is]"))
        << one.out.toStdString();
    // Help for one command shows only that command's usage.
    EXPECT_FALSE(one.out.contains("table-download")) << one.out.toStdString();

    const RunResult version = RunInProcess({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(version.out.startsWith("tolvane-cli ")) << version.out.toStdString();
    EXPECT_TRUE(version.out.endsWith('\n'));
    // The version goes to stdout, ends with a newline and writes nothing to stderr.
    EXPECT_TRUE(version.err.isEmpty());
}

// A refused command line ends before anything is searched: its reason and usage on stderr.
TEST(Runner, RefusalIsExitTwoWithTheReasonOnStderr) {
    // --fast is not an option of reboot, so the line is refused. The reason comes first on stderr,
    // followed by the usage, and stdout stays empty.
    const RunResult r = RunInProcess({"reboot", "127.0.0.2", "--fast"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("reboot 不认识的参数 “--fast”\n")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("  reboot IP ")) << r.err.toStdString();
}

} // namespace
} // namespace tolvane::cli
