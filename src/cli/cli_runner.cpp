#include "cli_runner.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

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
#include "platform/local_addresses.h"
#include "settings/parameter_view.h"
#include "settings/wrapped_addresses.h"

namespace tolvane::cli {

namespace {

constexpr int kAnswerWaitMs = 2000;

const char kUsage[] =
    "用法: tolvane-cli [--from ADDR]... [--trace FILE] COMMAND [ARGS]\n"
    "  search [--format text|csv|json]     搜索模块，每行: <IP> <MAC> V<版本> [标记]...\n"
    "                                      标记: duplicate-ip duplicate-mac other-subnet\n"
    "  show IP                             显示模块参数，每行: 名称=值\n"
    "  write IP [--params FILE] [--allow-defaults] [--set NAME=VALUE]...\n"
    "                                      写入参数（--allow-defaults: 参数文件缺少\n"
    "                                      [Net]、[PORT1] 或 [PORT2] 节时，这些字段\n"
    "                                      取默认值）\n"
    "  reboot IP                           重启模块\n"
    "  factory-reset IP [--yes]            恢复到出厂设置\n"
    "  save-params IP FILE                 参数另存为文件\n"
    "  table-upload IP PORT FILE [--renumber | --as-is] [--fast] [--timeout S]\n"
    "                                      指令表上传到模块的端口 1 或 2\n"
    "  table-download IP PORT FILE [--count N] [--fast] [--timeout S]\n"
    "                                      从模块端口下载指令表，存入 FILE\n"
    "  fleet PLAN.csv [--fast] [--jobs N] [--verify] [--report FILE] [--dry-run]\n"
    "        [--allow-defaults]            按计划（CSV）并行设置多个模块：每行一个模块，\n"
    "                                      列 mac|ip,params,set,table1,table2,reboot\n"
    "  table-export FILE [CSV]             指令表导出为CSV\n"
    "  table-import CSV FILE [--optimize]  CSV导入为指令表\n"
    "  flash-write --port DEV FILE [--bl] [--block N] [--fast] [--timeout S]\n"
    "                                      固件写入引导程序（--bl: 引导程序映像）\n"
    "  flash-read --port DEV --size KB FILE [--block N] [--password-stdin]\n"
    "             [--fast] [--timeout S] [--verify]\n"
    "                                      读回固件存为 .bin（需要上传密码；\n"
    "                                      --verify: 读两次，一致才写入）\n"
    "  flash-restart --port DEV            以 9600 波特发送重启命令\n"
    "  flash-reset --port DEV              发送复位命令\n"
    "  flash-password [--password-stdin]   设置上传密码\n"
    "  doctor                              检查本机网络、端口 10006、串口等，每行一个发现和建议\n"
    "  N: 块尺寸 64/128/256/512/1024（默认 512）；--fast: 应答一到即发下一块；\n"
    "  --timeout S: S 秒没有进展则退出（默认 10）；--verbose: 显示串口的打开和关闭\n"
    "  --from ADDR  从这些本机IPv4地址搜索（可重复），代替本机的地址列表\n"
    "  --trace FILE 把收发的UDP数据报记录到 FILE（pcap 格式，Wireshark 可打开），\n"
    "               串口帧记录到 FILE.serial.txt\n"
    "退出码: 0 完成, 1 其他错误, 2 输入有误, 3 已发送但无应答, 4 未搜索到模块\n";

QString Q(const std::string &s) {
    return QString::fromStdString(s);
}

} // namespace

CliRunner::CliRunner(QTextStream &out, QTextStream &err) : out_(out), err_(err) {
    connect(&session_.endpoint(), &UdpEndpoint::datagramReceived, this, &CliRunner::OnDatagram);
}

int CliRunner::Run(const QStringList &arguments) {
    QStringList rest;
    QString traceFile;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--from")) {
            if (i + 1 >= arguments.size()) {
                err_ << "--from 需要一个本机IPv4地址\n";
                return kBadInput;
            }
            fromAddresses_ << arguments[++i];
        } else if (arguments[i].startsWith(QLatin1String("--from="))) {
            fromAddresses_ << arguments[i].mid(7);
        } else if (arguments[i] == QLatin1String("--trace") ||
                   arguments[i].startsWith(QLatin1String("--trace="))) {
            traceFile = arguments[i].size() > 7 ? arguments[i].mid(8) : arguments.value(++i);
            if (traceFile.isEmpty()) {
                err_ << "--trace 需要一个文件名\n";
                return kBadInput;
            }
        } else {
            rest << arguments[i];
        }
    }
    const QString command = rest.value(0);
    try {
        for (const QString &from : std::as_const(fromAddresses_))
            RequireIpv4(from, "--from");
        std::optional<CliTrace> trace;
        if (!traceFile.isEmpty()) {
            RequireFileName(traceFile,
                            QStringLiteral("用法: tolvane-cli --trace FILE COMMAND ..."));
            RequireOutputFile(traceFile, QStringLiteral("无法写入跟踪文件："));
            trace.emplace(traceFile);
        }
        if (command == QLatin1String("search"))
            return Search(ParseSearchArguments(rest));
        if (command == QLatin1String("doctor") && rest.size() == 1)
            return RunDoctor(out_, [this] { return LoopbackSearch(); });
        if (command == QLatin1String("show") && rest.size() == 2)
            return Show(rest[1]);
        if (command == QLatin1String("reboot") && rest.size() == 2)
            return Reboot(rest[1]);
        if (command == QLatin1String("factory-reset") &&
            (rest.size() == 2 || (rest.size() == 3 && rest[2] == QLatin1String("--yes"))))
            return FactoryReset(rest[1], rest.size() == 3);
        if (command == QLatin1String("save-params") && rest.size() == 3) {
            RequireFileName(rest[2], QStringLiteral("用法: tolvane-cli save-params IP FILE"));
            RequireOutputFile(rest[2]);
            return SaveParams(rest[1], rest[2]);
        }
        if (command == QLatin1String("write") && rest.size() >= 2) {
            QString params;
            QStringList sets;
            bool allowDefaults = false;
            for (int i = 2; i < rest.size(); ++i) {
                if (rest[i] == QLatin1String("--allow-defaults")) {
                    allowDefaults = true;
                } else if ((rest[i] == QLatin1String("--params") ||
                            rest[i] == QLatin1String("--set")) &&
                           i + 1 < rest.size()) {
                    (rest[i] == QLatin1String("--params") ? params : sets.emplace_back()) =
                        rest[i + 1];
                    ++i;
                } else {
                    throw CliExit{kBadInput, QStringLiteral("write 不认识的参数 %1")
                                                 .arg(Q(QuoteValue(rest[i].toStdString())))};
                }
            }
            return Write(rest[1], params, sets, allowDefaults);
        }
        if (command == QLatin1String("fleet"))
            return Fleet(rest);
        if (command == QLatin1String("table-upload"))
            return TableUpload(rest);
        if (command == QLatin1String("table-download"))
            return TableDownload(rest);
        if (const auto code = RunTableFileCommand(rest, out_, err_))
            return *code;
        if (IsFlashCommand(command))
            return RunFlashCommand(rest, out_, err_);
        if (command == QLatin1String("--help") || command == QLatin1String("help")) {
            out_ << kUsage;
            return kDone;
        }
        err_ << (command.isEmpty() ? QStringLiteral("缺少命令。\n")
                                   : QStringLiteral("命令或参数有误: %1\n").arg(rest.join(' ')))
             << kUsage;
        return kBadInput;
    } catch (const CliExit &e) {
        if (!e.reason.isEmpty())
            err_ << e.reason << '\n';
        return e.code;
    } catch (const std::exception &e) {
        err_ << QString::fromUtf8(e.what()) << '\n';
        return kFailed;
    }
}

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
    if (transferHandler_) {
        transferHandler_(datagram);
        return;
    }
    const auto *data = reinterpret_cast<const std::uint8_t *>(datagram.data.constData());
    const auto size = static_cast<std::size_t>(datagram.data.size());
    switch (ClassifyDatagram(data, size, {})) {
    case DatagramKind::SearchReply:
        session_.AddModule(*ModuleParams::fromBytes(data, size));
        break;
    // Acknowledgements count only from the module the request went to.
    case DatagramKind::RebootAck:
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
    const QStringList addresses = fromAddresses_.isEmpty() ? ListLocalAddresses() : fromAddresses_;
    session_.StartSearch(addresses);
    // One step per address and the end, plus a generous margin.
    const int bound = (static_cast<int>(addresses.size()) + 2) * kSearchStepMs + 5000;
    std::optional<CliExit> failure;
    const auto connection =
        connect(&session_, &DeviceSession::searchFailed, this, [&](const QString &reason) {
            failure = CliExit{kFailed, reason};
        });
    WaitUntil([&] { return !session_.searching(); }, bound);
    disconnect(connection);
    if (failure)
        throw *failure;
}

int CliRunner::Search(SearchFormat format) {
    RunSearch();
    PrintSearchReport(session_.modules(), format, out_, err_);
    return kDone;
}

std::size_t CliRunner::LoopbackSearch() {
    // Only the loopback address: the check must not reach the plant's networks.
    fromAddresses_ = QStringList{QStringLiteral("127.0.0.1")};
    RunSearch();
    return session_.modules().size();
}

void RequireFileName(const QString &name, const QString &usage) {
    if (name.startsWith(QLatin1String("--")))
        throw CliExit{kBadInput,
                      QStringLiteral("%1 不是文件名，而像是一个选项：不认识或放错了位置。\n%2")
                          .arg(name, usage)};
}

void RequireOutputFile(const QString &name, const QString &what) {
    if (const std::string problem = OutputFileProblem(name.toStdString()); !problem.empty())
        throw CliExit{kFailed, what + Q(problem)};
}

void CliRunner::RequireIpv4(const QString &text, const char *role) {
    if (!ParseDottedIpv4(text.toStdString()))
        throw CliExit{kBadInput,
                      QStringLiteral("%1 %2 不是有效的IPv4地址，应为四段 0–255 的数字，"
                                     "例如 192.168.0.10。")
                          .arg(QString::fromUtf8(role), Q(QuoteValue(text.toStdString())))};
}

void CliRunner::WarnAboutWrappedAddresses(const SettingsFields &fields) {
    for (const WrappedAddress &w : WrappedAddresses(fields))
        err_ << QStringLiteral("警告：%1 %2 有超出 0–255 的段，模块将存为 %3。\n")
                    .arg(Q(w.field->name), Q(QuoteValue(w.typed)), Q(w.stored));
}

void CliRunner::RequireOneHost(const QString &ip) {
    const Ipv4Bytes target = TextToIp(ip.trimmed().toStdString());
    if (target == Ipv4Bytes{255, 255, 255, 255})
        throw CliExit{kBadInput, QStringLiteral("%1 是广播地址，不是一个模块的地址。").arg(ip)};
    for (const LocalIpv4Entry &entry : LocalIpv4Entries()) {
        if (entry.netmask.isEmpty())
            continue;
        const Ipv4Bytes local = TextToIp(entry.address.toStdString());
        const Ipv4Bytes mask = TextToIp(entry.netmask.toStdString());
        if (IsNetworkOrBroadcast(target, local, mask))
            throw CliExit{
                kBadInput,
                QStringLiteral("%1 是本机网段 %2/%3（%4）的网络地址或广播地址，"
                               "不是一个模块的地址：发往这里的数据会到达网段中的"
                               "所有模块。")
                    .arg(ip.trimmed(), entry.address, entry.netmask, entry.interfaceName)};
    }
}

void CliRunner::RequireOneModule(const QString &ip) const {
    const auto macs =
        MacsClaiming(FoundModules(session_.modules()), TextToIp(ip.trimmed().toStdString()));
    if (macs.size() < 2)
        return;
    QStringList names;
    for (const auto &mac : macs)
        names << Q(MacToText(mac));
    throw CliExit{kBadInput,
                  QStringLiteral("有 %1 个 MAC 不同的模块应答了地址 %2：%3。命令可能到达别的"
                                 "模块，没有发送。请先给这些模块不同的IP地址（例如逐一连接"
                                 "后修改），再重试。")
                      .arg(macs.size())
                      .arg(ip.trimmed(), names.join(QStringLiteral("、")))};
}

SettingsFields CliRunner::SelectAndShow(const QString &ip) {
    RequireIpv4(ip, "模块地址");
    RequireOneHost(ip);
    RunSearch();
    const int index = session_.modules().find(ip.trimmed().toStdString());
    if (index < 0)
        throw CliExit{kNotFound, QStringLiteral("搜索没有找到模块 %1。").arg(ip)};
    RequireOneModule(ip);
    const ModuleParams &block = session_.modules().block(static_cast<std::size_t>(index));
    SettingsFields fields;
    ClearParameterView(fields);
    if (!ShowModuleParams(block, fields))
        throw CliExit{kFailed, Q(NoLayoutMessage(block.version()))};
    current_ = block;
    return fields;
}

void CliRunner::PrintFields(const SettingsFields &fields) {
    for (const FieldInfo &field : SettingsFieldTable())
        out_ << Q(field.name) << '=' << Q(FieldDisplayText(fields, field)) << '\n';
}

int CliRunner::Show(const QString &ip) {
    PrintFields(SelectAndShow(ip));
    return kDone;
}

int CliRunner::Write(const QString &ip, const QString &paramsFile, const QStringList &sets,
                     bool allowDefaults) {
    // Check the settings before anything goes on the wire.
    std::vector<std::pair<const FieldInfo *, QString>> changes;
    for (const QString &set : sets) {
        const int eq = set.indexOf(QLatin1Char('='));
        const FieldInfo *field = eq > 0 ? FindField(set.left(eq).toStdString()) : nullptr;
        if (!field)
            throw CliExit{kBadInput,
                          QStringLiteral("--set %1：需要 名称=值，名称是参数字段，如 edtModule_IP")
                              .arg(Q(QuoteValue(set.toStdString())))};
        changes.emplace_back(field, set.mid(eq + 1));
    }
    // The window's open dialog offers only existing files; a mistyped name must not load every
    // default and send it.
    if (!paramsFile.isEmpty()) {
        if (const std::string problem = ParameterFileProblem(paramsFile.toStdString());
            !problem.empty())
            throw CliExit{kBadInput, Q(problem)};
        // A missing section loads its fields' defaults, which would move the module to them.
        const std::vector<std::string> missing = MissingParameterSections(paramsFile.toStdString());
        if (!missing.empty() && !allowDefaults) {
            QStringList names;
            for (const std::string &section : missing)
                names << QStringLiteral("[%1]").arg(Q(section));
            throw CliExit{kBadInput,
                          QStringLiteral("参数文件 %1 缺少 %2 节：写入会把这些字段设为默认值。"
                                         "确实要这样做请加 --allow-defaults。")
                              .arg(Q(QuoteValue(paramsFile.toStdString())),
                                   names.join(QStringLiteral("、")))};
        }
    }
    SettingsFields fields = SelectAndShow(ip);
    try {
        if (!paramsFile.isEmpty())
            LoadParameterFile(paramsFile.toStdString(), fields);
        for (const auto &[field, value] : changes)
            SetFieldFromText(fields, *field, value.toStdString());
        WarnAboutWrappedAddresses(fields);
    } catch (const ConversionError &e) {
        throw CliExit{kBadInput, QString::fromUtf8(e.what())};
    } catch (const std::invalid_argument &e) {
        throw CliExit{kBadInput, QString::fromUtf8(e.what())};
    }
    receiveSuccess_ = false;
    try {
        session_.SendWrite(Q(fields.UDP_RemoteIP), ip.trimmed(), *current_, fields);
    } catch (const ValidationError &e) {
        throw CliExit{kBadInput, QString::fromUtf8(e.what())};
    } catch (const ConversionError &e) {
        throw CliExit{kBadInput, QString::fromUtf8(e.what())};
    }
    return AwaitAnswer(receiveSuccess_, ip, "接收成功。");
}

int CliRunner::AwaitAnswer(const bool &answered, const QString &ip, const char *confirmation) {
    if (!WaitUntil([&] { return answered; }, kAnswerWaitMs))
        throw CliExit{kNoAnswer, QStringLiteral("已发送，但模块 %1 在 2 秒内没有应答。").arg(ip)};
    out_ << confirmation << '\n';
    return kDone;
}

int CliRunner::SendRestart(const QString &ip, RestartSender send) {
    const SettingsFields fields = SelectAndShow(ip);
    rebootAck_ = false;
    (session_.*send)(Q(fields.UDP_RemoteIP), ip.trimmed());
    return AwaitAnswer(rebootAck_, ip, "模块重启成功。");
}

int CliRunner::Reboot(const QString &ip) {
    return SendRestart(ip, &DeviceSession::SendReboot);
}

int CliRunner::FactoryReset(const QString &ip, bool confirmed) {
    if (!confirmed) {
        if (!isatty(STDIN_FILENO))
            throw CliExit{
                kBadInput,
                QStringLiteral("恢复出厂设置需要确认：请加 --yes，或在终端中运行以回答提问。")};
        err_ << "是否恢复模块参数到出厂状态？[y/N] " << Qt::flush;
        char answer[16] = {};
        if (!std::fgets(answer, sizeof answer, stdin) || (answer[0] != 'y' && answer[0] != 'Y'))
            throw CliExit{kFailed, QStringLiteral("已取消，没有发送任何数据。")};
    }
    return SendRestart(ip, &DeviceSession::SendFactoryReset);
}

int CliRunner::SaveParams(const QString &ip, const QString &file) {
    const SettingsFields fields = SelectAndShow(ip);
    SaveParameterFile(file.toStdString(), fields);
    out_ << "保存成功！\n";
    return kDone;
}

} // namespace tolvane::cli
