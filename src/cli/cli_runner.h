#pragma once
// The command-line front end: the same session, model code and timings as the window.
#include <QObject>
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <optional>

#include "cli/cli_parser.h"
#include "cli/search_report.h"
#include "cli/unfit_report.h"
#include "command_table/table_transfer.h"
#include "platform/device_session.h"
#include "platform/table_transfer_run.h"
#include "protocol/ipv4_text.h"
#include "protocol/search_diagnosis.h"
#include "problem/problem.h"
#include "settings/settings_fields.h"

namespace tolvane::cli {

enum ExitCode { kDone = 0, kFailed = 1, kBadInput = 2, kNoAnswer = 3, kNotFound = 4 };

// The exit code of a command stopped by a problem of this kind; the one place that decides it.
int ExitCodeFor(ProblemKind kind);

// The way to leave a command early is to throw a Failure; CliRunner::Run prints its text to
// stderr and exits with ExitCodeFor(its kind); nothing else prints it.
inline Failure CliFailure(ProblemKind kind, const QString &text) {
    return Failure(kind, text.toStdString());
}

// A file a command will write: refused (exit 1, as any output that cannot be written) unless it is
// a regular file or a new name in an existing folder, before anything is sent.
// `what` goes before the reason, e.g. "无法写入跟踪文件：".
void RequireOutputFile(const QString &name, const QString &what = {});

// Options shared by table-upload and table-download.
struct TransferOptions {
    bool fast = false;
    bool renumber = false; // table-upload: order numbers := positions first
    bool asIs = false;     // table-upload: send order numbers out of sequence as they are
    bool wrap = false;     // table-upload: send values that do not fit by their low bits
    double timeoutSeconds = 10;
    std::optional<int> count; // table-download --count
};

class CliRunner : public QObject {
    Q_OBJECT
  public:
    CliRunner(QTextStream &out, QTextStream &err);
    // Runs one command line (without the program name); returns the exit code.
    int Run(const QStringList &arguments);

  private:
    int Dispatch(const ParsedArgs &args);
    int Search(SearchFormat format);
    // A search from 127.0.0.1 only; the number of answers. Throws a Failure when it fails.
    std::vector<FoundModule> LoopbackSearch();
    int Show(const Ipv4Address &module);
    // With `dryRun` the fields the write would change are printed and nothing is sent; values
    // that do not fit their bytes are refused unless `wrap`.
    int Write(const Ipv4Address &module, const QString &paramsFile, const QStringList &sets,
              bool allowDefaults, bool dryRun, bool wrap);
    // Prints the fields writing `fields` to the module shown last would change (exit 2 for a
    // write that would be refused); sends nothing.
    int PreviewWrite(const Ipv4Address &module, const SettingsFields &fields);
    int Reboot(const Ipv4Address &module);
    int FactoryReset(const Ipv4Address &module, bool confirmed);
    int SaveParams(const Ipv4Address &module, const QString &file);
    int Fleet(const ParsedArgs &args);       // fleet_command.cpp
    int Backup(const ParsedArgs &args);      // backup_command.cpp
    int Diff(const ParsedArgs &args);        // diff_command.cpp
    int TableUpload(const ParsedArgs &args); // table_transfer_commands.cpp
    int TableDownload(const ParsedArgs &args);
    // Runs a transfer until it ends, fails, or nothing counted for the time-out (NoAnswer,
    // naming what was awaited and the matching rules in force); nullopt when it succeeded.
    std::optional<Problem> RunTransfer(TableTransferRun::Engine engine, const Ipv4Address &module,
                                       const TransferOptions &options, Micros tick,
                                       std::function<void(const TransferStep &)> apply,
                                       std::function<QString()> progress);

    // Waits up to 2 s for the flag the dispatcher sets, then prints the module's confirmation.
    int AwaitAnswer(const bool &answered, const Ipv4Address &module, const char *confirmation);
    using RestartSender = void (DeviceSession::*)(const QString &, const Ipv4Address &);
    // Reboot and factory reset: both are acknowledged as a restart.
    int SendRestart(const Ipv4Address &module, RestartSender send);

    // Throws a Failure (InvalidInput) unless text is a dotted IPv4 address; else the address,
    // read here once and passed on as a value.
    static Ipv4Address RequireIpv4(const QString &text, const char *role, Ipv4TextRules rules = {});
    // A module address argument, read once where it enters: dotted decimal (the socket layer's
    // "::ffff:" form names no module a search finds) and one host (RequireOneHost).
    static Ipv4Address ModuleArgument(const QString &text);
    // Throws a Failure (InvalidInput) when `address` is the network or broadcast address of a
    // local subnet: a datagram sent there reaches every module of that subnet.
    static void RequireOneHost(const Ipv4Address &address);
    // Throws a Failure (InvalidInput) when modules with different MACs answered the last search
    // for `module`: a command might reach another module than the one shown.
    void RequireOneModule(const Ipv4Address &module) const;
    // Values that would be stored by their low bits, before anything is sent: without `wrap`
    // a Failure (InvalidInput) naming each one, what it would become and its range; with
    // `wrap` one warning per value on stderr.
    void RequireFit(const std::vector<NamedWrap> &values, bool wrap);
    void RunSearch();
    // Searches and shows the module; returns its fields and keeps its block as current.
    // Refuses a broadcast or network address of a local subnet before searching, an address
    // that modules with different MACs answer for, and one whose answers disagree or come from
    // elsewhere (unless --sender names whom to believe).
    SettingsFields SelectAndShow(const Ipv4Address &module);
    void OnDatagram(const ReceivedDatagram &datagram);
    bool WaitUntil(const std::function<bool()> &done, int timeoutMs);
    void PrintFields(const SettingsFields &fields);

    QTextStream &out_;
    QTextStream &err_;
    DeviceSession session_;
    QStringList fromAddresses_;
    std::vector<Ipv4Bytes> senders_; // --sender: the answers to believe where they disagree
    std::optional<ModuleParams> current_;
    bool receiveSuccess_ = false;
    bool rebootAck_ = false;
    bool json_ = false; // --format json: show, diff and write --dry-run print one JSON object
    // Set while a table transfer runs: every received datagram goes to it first.
    std::function<void(const ReceivedDatagram &)> transferHandler_;
};

} // namespace tolvane::cli
