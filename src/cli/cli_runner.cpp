/*
 * Runs a parsed command line against modules on the network and turns every outcome into an exit
 * code. Run parses, checks the global addresses, opens the optional trace and hands the command to
 * Dispatch. Dispatch routes module commands to CliRunner members and table-file, doctor and flash
 * commands to separate helpers. Module commands share one path: RunSearch fills the session's
 * module list, SelectAndShow picks one module and records its block in current_, and a send is
 * followed by AwaitAnswer. AwaitAnswer spins a nested event loop until OnDatagram sets the
 * matching acknowledgement flag.
 */
#include "cli_runner.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "cli/answer_doubt.h"
#include "cli/cli_parser.h"
#include "cli/cli_trace.h"
#include "cli/doctor.h"
#include "cli/flash_commands.h"
#include "cli/search_report.h"
#include "cli/table_file_commands.h"
#include "protocol/ipv4_text.h"
#include "protocol/quote.h"
#include "protocol/search_diagnosis.h"
#include "paramfile/ini_file.h"
#include "paramfile/input_file_check.h"
#include "paramfile/output_file_check.h"
#include "paramfile/parameter_file.h"
#include "platform/file_version.h"
#include "platform/local_addresses.h"
#include "settings/parameter_view.h"
#include "platform/language.h"

namespace tolvane::cli {

namespace {

// Used both for a module's acknowledgement and for draining queued search answers. The NoAnswer
// message says 2 seconds, so keep the two in step.
constexpr int kAnswerWaitMs = 2000;

QString Q(const std::string &s) {
    return QString::fromStdString(s);
}

} // namespace

// Connected for the runner's lifetime, so every datagram the session's endpoint receives passes
// through OnDatagram whenever an event loop runs.
CliRunner::CliRunner(QTextStream &out, QTextStream &err) : out_(out), err_(err) {
    connect(&session_.endpoint(), &UdpEndpoint::datagramReceived, this, &CliRunner::OnDatagram);
}

int CliRunner::Run(const QStringList &arguments) {
    // Every way out of a command ends here, as its exit code and a reason on stderr.
    try {
        const ParsedArgs args = ParseCommandLine(arguments);
        switch (args.request) {
        case ParsedArgs::Request::Version:
            out_ << "tolvane-cli " << Q(OwnFileVersionText()) << '\n';
            return kDone;
        case ParsedArgs::Request::Help:
            out_ << (args.command ? CommandUsage(*args.command) : UsageText());
            return kDone;
        case ParsedArgs::Request::Run:
            break;
        }
        // All --from and --sender addresses are checked before any command runs, so a bad one ends
        // with the bad-input exit code and nothing sent.
        fromAddresses_ = args.texts(QStringLiteral("--from"));
        for (const QString &from : std::as_const(fromAddresses_))
            RequireIpv4(from, "--from");
        for (const QString &sender : args.texts(QStringLiteral("--sender")))
            senders_.push_back(RequireIpv4(sender, "--sender").octets);
        // The trace lives in this scope, so it spans the whole Dispatch call and ends when Run
        // returns or throws.
        std::optional<CliTrace> trace;
        if (args.has(QStringLiteral("--trace"))) {
            trace.emplace(args.text(QStringLiteral("--trace")));
        }
        return Dispatch(args);
    } catch (const Failure &e) {
        // Standard output is flushed first, so its lines come before the error on stderr when both
        // go to one terminal.
        out_.flush();
        if (!e.problem().text.empty())
            err_ << Q(e.problem().text) << '\n';
        return ExitCodeFor(e.kind());
    } catch (const std::exception &e) {
        // Not a problem of ours (out of memory, a library's own exception): a plain failure.
        out_.flush();
        err_ << QString::fromUtf8(e.what()) << '\n';
        return kFailed;
    }
}

// Invalid input and incomplete settings share kBadInput. File, device and other failures fall
// through to kFailed.
int ExitCodeFor(ProblemKind kind) {
    switch (kind) {
    case ProblemKind::InvalidInput:
    case ProblemKind::Incomplete:
        return kBadInput;
    case ProblemKind::NotFound:
        return kNotFound;
    case ProblemKind::NoAnswer:
        return kNoAnswer;
    case ProblemKind::FileFailed:
    case ProblemKind::DeviceFailed:
    case ProblemKind::Failed:
        break;
    }
    return kFailed;
}

// The parser has already enforced each command's positional count, so p[0] and p[1] exist wherever
// they are read. json_ is set here for every command that has --format.
int CliRunner::Dispatch(const ParsedArgs &args) {
    const QString &command = args.command->name;
    const QStringList &p = args.positionals;
    json_ = args.text(QStringLiteral("--format")) == QLatin1String("json");
    if (command == QLatin1String("search"))
        return Search(SearchFormatNamed(args.text(QStringLiteral("--format"))));
    if (command == QLatin1String("doctor"))
        return RunDoctor(out_, [this] { return LoopbackSearch(); });
    if (command == QLatin1String("show"))
        return Show(ModuleArgument(p[0]));
    if (command == QLatin1String("reboot"))
        return Reboot(ModuleArgument(p[0]));
    if (command == QLatin1String("factory-reset"))
        return FactoryReset(ModuleArgument(p[0]), args.has(QStringLiteral("--yes")));
    // The output file is checked before the search, so a bad path fails without touching the
    // network.
    if (command == QLatin1String("save-params")) {
        const Ipv4Address module = ModuleArgument(p[0]);
        RequireOutputFile(p[1]);
        return SaveParams(module, p[1]);
    }
    // Refused before any search or send, with the bad-input exit code.
    if (command == QLatin1String("write") && json_ && !args.has(QStringLiteral("--dry-run")))
        throw CliFailure(ProblemKind::InvalidInput,
                         QTr("cli", "write 的 --format json 只与 --dry-run 一起使用。"));
    if (command == QLatin1String("write"))
        return Write(ModuleArgument(p[0]), args.text(QStringLiteral("--params")),
                     args.texts(QStringLiteral("--set")),
                     args.has(QStringLiteral("--allow-defaults")),
                     args.has(QStringLiteral("--dry-run")), args.has(QStringLiteral("--wrap")));
    if (command == QLatin1String("fleet"))
        return Fleet(args);
    if (command == QLatin1String("backup"))
        return Backup(args);
    if (command == QLatin1String("diff"))
        return Diff(args);
    if (command == QLatin1String("table-upload"))
        return TableUpload(args);
    if (command == QLatin1String("table-download"))
        return TableDownload(args);
    // Every command not named above is one of the five flash-* commands, and all of them go to
    // RunFlashCommand.
    if (command == QLatin1String("table-export") || command == QLatin1String("table-import"))
        return RunTableFileCommand(args, out_);
    return RunFlashCommand(args, out_, err_);
}

// Polls done every 5 ms inside a nested event loop, so queued signals, received datagrams
// included, are delivered while waiting. done is checked before exec, so an already met condition
// returns at once. The result is done() itself, so a condition met on the last tick still counts
// as success.
bool CliRunner::WaitUntil(const std::function<bool()> &done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() >= timeoutMs)
            loop.quit();
    });
    poll.start();
    if (!done())
        loop.exec();
    return done();
}

void CliRunner::OnDatagram(const ReceivedDatagram &datagram) {
    // While a transfer handler is installed, it receives every datagram and the search and
    // acknowledgement handling below is skipped.
    if (transferHandler_) {
        transferHandler_(datagram);
        return;
    }
    const auto *data = reinterpret_cast<const std::uint8_t *>(datagram.data.constData());
    const auto size = static_cast<std::size_t>(datagram.data.size());
    switch (ClassifyDatagram(data, size, {})) {
    case DatagramKind::SearchReply:
        session_.AddModule(*ModuleParams::fromBytes(data, size), datagram.sender);
        break;
    // Acknowledgements count only from the module the request went to.
    case DatagramKind::RebootAck:
        // Or-ed, so one matching acknowledgement keeps the flag set; senders clear it before each
        // request.
        rebootAck_ = rebootAck_ || session_.FromCommandTarget(datagram);
        break;
    case DatagramKind::ReceiveSuccess:
        receiveSuccess_ = receiveSuccess_ || session_.FromCommandTarget(datagram);
        break;
    default:
        break;
    }
}

void CliRunner::RunSearch() {
    // --from replaces the local address list entirely; the search takes one step per address.
    const QStringList addresses = fromAddresses_.isEmpty() ? ListLocalAddresses() : fromAddresses_;
    session_.StartSearch(addresses);
    // One step per address and the end, plus a generous margin.
    const int bound = (static_cast<int>(addresses.size()) + 2) * kSearchStepMs + 5000;
    std::optional<Failure> failure;
    // The failure is captured in a local and rethrown only after the wait. The connection is
    // dropped before the throw, so the lambda cannot fire once failure is out of scope.
    const auto connection =
        connect(&session_, &DeviceSession::searchFailed, this,
                [&](const QString &reason) { failure = CliFailure(ProblemKind::Failed, reason); });
    WaitUntil([&] { return !session_.searching(); }, bound);
    disconnect(connection);
    if (failure)
        throw *failure;
    // Answers that came in the last step may still wait in the endpoint's queue.
    WaitUntil([&] { return session_.endpoint().queued() == 0; }, kAnswerWaitMs);
    // Runs after the queue is drained, so it sees every answer collected in this search.
    BelieveNamedSenders(session_, senders_);
}

int CliRunner::Search(SearchFormat format) {
    RunSearch();
    PrintSearchReport(session_.modules(), session_.droppedSinceSearch(), format, out_, err_);
    return kDone;
}

std::vector<FoundModule> CliRunner::LoopbackSearch() {
    // Only the loopback address: the check must not reach the plant's networks.
    fromAddresses_ = QStringList{QStringLiteral("127.0.0.1")};
    RunSearch();
    return FoundModules(session_.modules());
}

void RequireOutputFile(const QString &name, const QString &what) {
    // what is prefixed to the problem text, so callers can name which file failed.
    if (const auto problem = OutputFileProblem(name.toStdString()))
        throw Failure(problem->kind, what.toStdString() + problem->text);
}

// role is an untranslated key and is translated here, so callers pass literals such as "--from" or
// QT_TRANSLATE_NOOP strings.
Ipv4Address CliRunner::RequireIpv4(const QString &text, const char *role, Ipv4TextRules rules) {
    const auto ip = Ipv4Address::FromText(text.toStdString(), rules);
    if (!ip)
        throw CliFailure(ProblemKind::InvalidInput,
                         QTr("cli", "%1 %2 不是有效的IPv4地址，应为四段 0–255 的数字，"
                                    "例如 192.168.0.10。")
                             .arg(QTr("cli", role), Q(QuoteValue(text.toStdString()))));
    return *ip;
}

// Without --wrap, any unfit value refuses the whole operation with the bad-input exit code. With
// it, each value only gets a warning on stderr, one line per value, and the caller goes on.
void CliRunner::RequireFit(const std::vector<NamedWrap> &values, bool wrap) {
    if (values.empty())
        return;
    if (!wrap)
        throw Failure(ProblemKind::InvalidInput, UnfitRefusal(values));
    for (const NamedWrap &v : values)
        err_ << Q(UnfitWarning(v)) << '\n';
}

Ipv4Address CliRunner::ModuleArgument(const QString &text) {
    const Ipv4Address module =
        RequireIpv4(text, QT_TRANSLATE_NOOP("cli", "模块地址"), {.mappedPrefix = false});
    RequireOneHost(module);
    return module;
}

// Refuses the limited broadcast address and any address that a local interface's address and
// netmask mark as network or broadcast. Interfaces without a netmask are skipped, since no subnet
// can be taken from them.
void CliRunner::RequireOneHost(const Ipv4Address &address) {
    const Ipv4Bytes &target = address.octets;
    const QString ip = Q(address.text());
    if (target == Ipv4Bytes{255, 255, 255, 255})
        throw CliFailure(ProblemKind::InvalidInput,
                         QTr("cli", "%1 是广播地址，不是一个模块的地址。").arg(ip));
    for (const LocalIpv4Entry &entry : LocalIpv4Entries()) {
        if (entry.netmask.isEmpty())
            continue;
        const Ipv4Bytes local = TextToIp(entry.address.toStdString());
        const Ipv4Bytes mask = TextToIp(entry.netmask.toStdString());
        if (IsNetworkOrBroadcast(target, local, mask))
            throw CliFailure(ProblemKind::InvalidInput,
                             QTr("cli", "%1 是本机网段 %2/%3（%4）的网络地址或广播地址，"
                                        "不是一个模块的地址：发往这里的数据会到达网段中的"
                                        "所有模块。")
                                 .arg(ip, entry.address, entry.netmask, entry.interfaceName));
    }
}

void CliRunner::RequireOneModule(const Ipv4Address &module) const {
    // Two or more distinct MACs answering for one IP means the command could reach any of them. It
    // is refused with the bad-input exit code before anything is sent.
    const auto macs = MacsClaiming(FoundModules(session_.modules()), module.octets);
    if (macs.size() < 2)
        return;
    QStringList names;
    for (const auto &mac : macs)
        names << Q(MacToText(mac));
    throw CliFailure(ProblemKind::InvalidInput,
                     QTr("cli", "有 %1 个 MAC 不同的模块应答了地址 %2：%3。命令可能到达别的"
                                "模块，没有发送。请先给这些模块不同的IP地址（例如逐一连接"
                                "后修改），再重试。")
                         .arg(macs.size())
                         .arg(Q(module.text()), names.join(QTr("cli", "、"))));
}

// Order matters: the search fills the module list, then the address must be found (NotFound
// otherwise), claimed by one MAC only and free of answer doubts before its block is decoded.
// current_ is set only after every check passes, so later sends use this module's own block.
SettingsFields CliRunner::SelectAndShow(const Ipv4Address &module) {
    RunSearch();
    const int index = session_.modules().find(module);
    if (index < 0)
        throw CliFailure(ProblemKind::NotFound,
                         QTr("cli", "搜索没有找到模块 %1。").arg(Q(module.text())));
    RequireOneModule(module);
    if (const auto doubt =
            AnswerDoubtText(FoundModules(session_.modules()), module.octets, senders_))
        throw CliFailure(ProblemKind::InvalidInput, *doubt);
    const ModuleParams &block = session_.modules().block(static_cast<std::size_t>(index));
    SettingsFields fields;
    ClearParameterView(fields);
    // A block whose version has no field layout cannot be shown or written, and fails with
    // kFailed.
    if (!ShowModuleParams(block, fields))
        throw CliFailure(ProblemKind::Failed, Q(NoLayoutMessage(block.version())));
    current_ = block;
    return fields;
}

void CliRunner::PrintFields(const SettingsFields &fields) {
    // Prints every field in table order as name=value, empty values included.
    for (const FieldInfo &field : SettingsFieldTable())
        out_ << Q(field.name) << '=' << Q(FieldDisplayText(fields, field)) << '\n';
}

int CliRunner::Show(const Ipv4Address &module) {
    const SettingsFields fields = SelectAndShow(module);
    if (!json_) {
        PrintFields(fields);
        return kDone;
    }
    QJsonObject values;
    for (const FieldInfo &field : SettingsFieldTable())
        values.insert(Q(field.name), Q(FieldDisplayText(fields, field)));
    // version comes from current_, which SelectAndShow has just set for this module.
    out_ << QJsonDocument(QJsonObject{{QStringLiteral("ip"), Q(module.text())},
                                      {QStringLiteral("mac"), Q(fields.edtModule_MAC)},
                                      {QStringLiteral("version"), current_->version()},
                                      {QStringLiteral("fields"), values}})
                .toJson(QJsonDocument::Indented);
    return kDone;
}

int CliRunner::Write(const Ipv4Address &module, const QString &paramsFile, const QStringList &sets,
                     bool allowDefaults, bool dryRun, bool wrap) {
    // Check the settings before anything goes on the wire.
    std::vector<std::pair<const FieldInfo *, QString>> changes;
    // Each --set must be NAME=VALUE with a known field name, so "=7" or a misspelt name is refused
    // before any search. It splits at the first "=", so the value may itself contain "=".
    for (const QString &set : sets) {
        const int eq = set.indexOf(QLatin1Char('='));
        const FieldInfo *field = eq > 0 ? FindField(set.left(eq).toStdString()) : nullptr;
        if (!field)
            throw CliFailure(ProblemKind::InvalidInput,
                             QTr("cli", "--set %1：需要 名称=值，名称是参数字段，如 edtModule_IP")
                                 .arg(Q(QuoteValue(set.toStdString()))));
        changes.emplace_back(field, set.mid(eq + 1));
    }
    // The window's open dialog offers only existing files; a mistyped name must not load every
    // default and send it.
    if (!paramsFile.isEmpty()) {
        if (const auto problem = ParameterFileProblem(paramsFile.toStdString()))
            throw Failure(*problem);
        // A missing section loads its fields' defaults, which would move the module to them.
        const std::vector<std::string> missing = MissingParameterSections(paramsFile.toStdString());
        if (!missing.empty() && !allowDefaults) {
            QStringList names;
            for (const std::string &section : missing)
                names << QStringLiteral("[%1]").arg(Q(section));
            throw CliFailure(
                ProblemKind::InvalidInput,
                QTr("cli", "参数文件 %1 缺少 %2 节：写入会把这些字段设为默认值。"
                           "确实要这样做请加 --allow-defaults。")
                    .arg(Q(QuoteValue(paramsFile.toStdString())), names.join(QTr("cli", "、"))));
        }
    }
    // A value that is not valid (InvalidInput) and a blank required field (Incomplete) stop the
    // write with exit 2 before anything is sent; a socket that fails, with exit 1.
    SettingsFields fields = SelectAndShow(module);
    // The file is loaded over the module's current values and the --set values are applied after
    // it, so --set wins where both name the same field.
    if (!paramsFile.isEmpty())
        LoadParameterFile(paramsFile.toStdString(), fields);
    for (const auto &[field, value] : changes)
        SetFieldFromText(fields, *field, value.toStdString());
    // Builds as the write will: what the write refuses (a blank field, a MAC that is not a
    // station's) stops here first.
    RequireFit(Named(UnfitValues(*current_, fields)), wrap);
    // The dry run comes after RequireFit, so a preview is refused for the same values that would
    // stop a real write.
    if (dryRun)
        return PreviewWrite(module, fields);
    // Cleared before sending, so an acknowledgement from an earlier request cannot count for this
    // one.
    receiveSuccess_ = false;
    session_.SendWrite(Q(fields.UDP_RemoteIP), module, *current_, fields);
    return AwaitAnswer(receiveSuccess_, module, QT_TRANSLATE_NOOP("cli", "接收成功。"));
}

// answered refers to a member flag that OnDatagram sets during WaitUntil's event loop.
// confirmation is an untranslated key, translated only when printed.
int CliRunner::AwaitAnswer(const bool &answered, const Ipv4Address &module,
                           const char *confirmation) {
    if (!WaitUntil([&] { return answered; }, kAnswerWaitMs))
        throw CliFailure(ProblemKind::NoAnswer,
                         QTr("cli", "已发送，但模块 %1 在 2 秒内没有应答。").arg(Q(module.text())));
    out_ << QTr("cli", confirmation) << '\n';
    return kDone;
}

int CliRunner::SendRestart(const Ipv4Address &module, RestartSender send) {
    const SettingsFields fields = SelectAndShow(module);
    rebootAck_ = false;
    (session_.*send)(Q(fields.UDP_RemoteIP), module);
    return AwaitAnswer(rebootAck_, module, QT_TRANSLATE_NOOP("cli", "模块重启成功。"));
}

int CliRunner::Reboot(const Ipv4Address &module) {
    return SendRestart(module, &DeviceSession::SendReboot);
}

int CliRunner::FactoryReset(const Ipv4Address &module, bool confirmed) {
    if (!confirmed) {
        // Without --yes, a stdin that is not a terminal cannot answer, so the command is refused
        // instead of waiting.
        if (!isatty(STDIN_FILENO))
            throw CliFailure(
                ProblemKind::InvalidInput,
                QTr("cli", "恢复出厂设置需要确认：请加 --yes，或在终端中运行以回答提问。"));
        err_ << QTr("cli", "是否恢复模块参数到出厂状态？[y/N] ") << Qt::flush;
        char answer[16] = {};
        // Reads at most 15 characters. Only an answer starting with y or Y goes on; end of input
        // or anything else cancels with kFailed before any search.
        if (!std::fgets(answer, sizeof answer, stdin) || (answer[0] != 'y' && answer[0] != 'Y'))
            throw CliFailure(ProblemKind::Failed, QTr("cli", "已取消，没有发送任何数据。"));
    }
    return SendRestart(module, &DeviceSession::SendFactoryReset);
}

int CliRunner::SaveParams(const Ipv4Address &module, const QString &file) {
    const SettingsFields fields = SelectAndShow(module);
    // The output path was already checked in Dispatch before the search ran.
    SaveParameterFile(file.toStdString(), fields);
    out_ << QTr("cli", "保存成功！") << '\n';
    return kDone;
}

} // namespace tolvane::cli
