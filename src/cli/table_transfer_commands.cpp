// tolvane-cli table-upload / table-download: the command table to and from a serial port of a
// module, through the same transfer engine and endpoint as the window's four buttons.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <unistd.h>

#include "cli/cli_runner.h"
#include "cli/table_engines.h"
#include "command_table/command_file.h"
#include "command_table/command_table.h"
#include "protocol/quote.h"
#include "command_table/table_transfer.h"
#include "paramfile/input_file_check.h"

namespace tolvane::cli {

namespace {

// A file holds at most this many rows (sections "0" to "100").
constexpr int kMaxFileRows = 101;

QString Q(const std::string &s) {
    return QString::fromStdString(s);
}

int ParsePort(const QString &text) {
    if (text != QLatin1String("1") && text != QLatin1String("2"))
        throw CliExit{kBadInput,
                      QStringLiteral("端口 %1 无效：只能是 1 或 2（模块的串口1或串口2）。")
                          .arg(Q(QuoteValue(text.toStdString())))};
    return text.toInt();
}

} // namespace

TransferOptions CliRunner::ParseTransferOptions(const QStringList &args, int first, bool upload) {
    TransferOptions o;
    for (int i = first; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--fast")) {
            o.fast = true;
            continue;
        }
        if (upload && a == QLatin1String("--renumber")) {
            o.renumber = true;
            continue;
        }
        if (upload && a == QLatin1String("--as-is")) {
            o.asIs = true;
            continue;
        }
        const bool isTimeout = a == QLatin1String("--timeout");
        const bool isCount = !upload && a == QLatin1String("--count");
        if (!(isTimeout || isCount))
            throw CliExit{kBadInput,
                          QStringLiteral("不认识的参数 %1").arg(Q(QuoteValue(a.toStdString())))};
        if (i + 1 >= args.size())
            throw CliExit{kBadInput, QStringLiteral("%1 需要一个数值").arg(a)};
        const QString value = args[++i];
        bool ok = false;
        if (isTimeout) {
            o.timeoutSeconds = value.toDouble(&ok);
            if (!ok || !(o.timeoutSeconds > 0) || o.timeoutSeconds > 86400)
                throw CliExit{
                    kBadInput,
                    QStringLiteral("--timeout %1 无效：应为大于 0、至多 86400（一天）的秒数，"
                                   "可带小数。")
                        .arg(Q(QuoteValue(value.toStdString())))};
        } else {
            const int n = value.toInt(&ok);
            if (!ok || n < 0 || n > kMaxFileRows)
                throw CliExit{
                    kBadInput,
                    QStringLiteral("--count %1 无效：应为 0 到 %2 的整数（文件最多 %2 行）。")
                        .arg(Q(QuoteValue(value.toStdString())))
                        .arg(kMaxFileRows)};
            o.count = n;
        }
    }
    if (o.renumber && o.asIs)
        throw CliExit{kBadInput, QStringLiteral("--renumber 和 --as-is 只能选一个。")};
    return o;
}

int CliRunner::TableUpload(const QStringList &args) {
    if (args.size() < 4)
        throw CliExit{kBadInput,
                      QStringLiteral("用法: table-upload IP PORT FILE [--renumber | --as-is] "
                                     "[--fast] [--timeout S]")};
    const QString ip = args[1];
    RequireIpv4(ip, "模块地址");
    const int port = ParsePort(args[2]);
    const QString file = args[3];
    const TransferOptions options = ParseTransferOptions(args, 4, true);

    // The whole table is checked before anything goes on the wire.
    CommandTable table;
    if (const auto problem = ReadTableToUpload(file.toStdString(), table))
        throw CliExit{kBadInput, Q(*problem)};
    // A module may file rows by their order number: gaps would leave empty rows there.
    if (options.renumber)
        Cmd_Sort(table);
    else if (const auto out = FindOrderOutOfSequence(table); out && !options.asIs)
        throw CliExit{kBadInput, Q(*out) + QStringLiteral("请加 --renumber 先重新编号（如“保存”"
                                                          "所做），或加 --as-is 按原样发送。")};

    const SettingsFields fields = SelectAndShow(ip);
    const QString bindAddress = Q(fields.UDP_RemoteIP);
    const QString module = ip.trimmed();
    tolvane::TableUpload upload;
    upload.start(port, options.fast ? Pace::Fast : Pace::Exact);
    // Every upload datagram re-binds the endpoint first, as the window does.
    const CliExit result = RunTransfer(
        UploadEngine(upload, table), module, options, kUploadTick,
        [&](const TransferStep &step) {
            if (!step.send.empty())
                session_.endpoint().SendToModule(bindAddress, module, step.send);
        },
        [&] {
            return QStringLiteral("上传: %1 / %2 行").arg(upload.transferIndex()).arg(table.size());
        });
    if (result.code != kDone)
        throw result;
    out_ << "数据上传成功。\n";
    return kDone;
}

int CliRunner::TableDownload(const QStringList &args) {
    const QString usage =
        QStringLiteral("用法: table-download IP PORT FILE [--count N] [--fast] [--timeout S]");
    if (args.size() < 4)
        throw CliExit{kBadInput, usage};
    const QString ip = args[1];
    RequireIpv4(ip, "模块地址");
    const int port = ParsePort(args[2]);
    const QString file = args[3];
    RequireFileName(file, usage);
    const TransferOptions options = ParseTransferOptions(args, 4, false);
    RequireOutputFile(file);

    const SettingsFields fields = SelectAndShow(ip);
    const std::string countText =
        options.count ? std::to_string(*options.count) : fields.ports[port - 1].edtCmd_Count;
    bool ok = false;
    const int count = Q(countText).toInt(&ok);
    if (!ok || count < 0 || count > kMaxFileRows)
        throw CliExit{
            kBadInput,
            QStringLiteral("模块端口%1的指令数量 %2 无效：应为 0 到 %3（文件最多 %3 行），"
                           "可用 --count N 指定。")
                .arg(port)
                .arg(Q(QuoteValue(countText)))
                .arg(kMaxFileRows)};
    if (count == 0) {
        out_ << "数据下载成功。\n";
        return kDone;
    }

    const QString bindAddress = Q(fields.UDP_RemoteIP);
    const QString module = ip.trimmed();
    tolvane::TableDownload download;
    if (download.start(port, countText, options.fast ? Pace::Fast : Pace::Exact) !=
        tolvane::TableDownload::Start::Started)
        throw CliExit{kBadInput, Q(TooManyRowsToDownload(count))};
    CommandTable table;
    // The first request re-binds the endpoint; the others go through the binding in place.
    session_.endpoint().Deactivate();

    const CliExit result = RunTransfer(
        DownloadEngine(download, countText), module, options, kDownloadTick,
        [&](const TransferStep &step) {
            if (step.row)
                table.push_back(*step.row);
            if (!step.send.empty())
                session_.endpoint().SendThroughBinding(bindAddress, module, step.send);
        },
        [&] {
            return QStringLiteral("下载: %1 / %2 行").arg(download.transferIndex()).arg(count);
        });
    if (result.code != kDone)
        throw result;
    // Saved as "保存" would, without the optimisation question: renumbered, under this name.
    Cmd_Sort(table);
    Cmd_Write_to_File(table, file.toStdString());
    out_ << "数据下载成功。\n";
    return kDone;
}

CliExit CliRunner::RunTransfer(TableTransferRun::Engine engine, const QString &module,
                               const TransferOptions &options, Micros tick,
                               std::function<void(const TransferStep &)> apply,
                               std::function<QString()> progress) {
    std::optional<CliExit> result;
    QEventLoop loop;
    QTimer tickTimer;
    tickTimer.setInterval(static_cast<int>(tick.count() / 1000));
    TableTransferRun run(&tickTimer);
    // A progress line on a terminal only: "上传: 12 / 40 行，第 12 行已重发 3 次".
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    const auto showProgress = [&] {
        if (!terminal)
            return;
        const QString repeat = run.repeatText();
        err_ << '\r' << progress() << (repeat.isEmpty() ? QString() : QStringLiteral("，") + repeat)
             << "\x1b[K" << Qt::flush;
    };
    connect(&run, &TableTransferRun::ended, &loop, [&](const TransferStep &step) {
        result = step.end == TransferEnd::Succeeded ? CliExit{kDone, {}}
                                                    : CliExit{kBadInput, Q(step.message)};
        loop.quit();
    });
    connect(&run, &TableTransferRun::failed, &loop, [&](const QString &reason) {
        result = CliExit{kFailed, reason};
        loop.quit();
    });
    connect(&run, &TableTransferRun::stalled, &loop, [&](const QString &message) {
        result = CliExit{kNoAnswer, message};
        loop.quit();
    });
    connect(&run, &TableTransferRun::progressed, &loop, showProgress);
    connect(&run, &TableTransferRun::repeating, &loop, showProgress);
    // Answers count only from the module the datagrams go to.
    transferHandler_ = [&](const ReceivedDatagram &d) { run.onDatagram(d); };
    struct Reset {
        std::function<void(const ReceivedDatagram &)> &handler;
        ~Reset() { handler = nullptr; }
    } reset{transferHandler_};

    run.start(std::move(engine), module,
              {options.fast ? Pace::Fast : Pace::Exact, options.timeoutSeconds}, std::move(apply));
    if (!result && run.running())
        loop.exec();
    if (terminal)
        err_ << "\r\x1b[K" << Qt::flush;
    return *result;
}

} // namespace tolvane::cli
