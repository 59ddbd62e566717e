// tolvane-cli table-upload / table-download: the command table to and from a serial port of a
// module, through the same transfer engine and endpoint as the window's four buttons.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include "cli/cli_runner.h"
#include "commands/command_file.h"
#include "commands/command_table.h"
#include "link/quote.h"
#include "link/table_transfer.h"
#include "paramfile/input_file_check.h"

namespace tolvane::cli {

namespace {

// The window's timers: one upload datagram per 100 ms, one download request per 150 ms.
constexpr int kUploadTickMs = 100;
constexpr int kDownloadTickMs = 150;
// A file holds at most this many rows (sections "0" to "100").
constexpr int kMaxFileRows = 101;

QString Q(const std::string &s) {
    return QString::fromStdString(s);
}

int ParsePort(const QString &text) {
    if (text != QLatin1String("1") && text != QLatin1String("2"))
        throw CliExit{kBadInput, QStringLiteral("端口 %1 无效：只能是 1 或 2（模块的串口1或串口2）。")
                                     .arg(Q(QuoteValue(text.toStdString())))};
    return text.toInt();
}

} // namespace

TransferOptions CliRunner::ParseTransferOptions(const QStringList &args, int first,
                                                bool allowCount) {
    TransferOptions o;
    for (int i = first; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--fast")) {
            o.fast = true;
            continue;
        }
        const bool isTimeout = a == QLatin1String("--timeout");
        const bool isCount = allowCount && a == QLatin1String("--count");
        if (!(isTimeout || isCount))
            throw CliExit{kBadInput, QStringLiteral("不认识的参数 %1").arg(Q(QuoteValue(a.toStdString())))};
        if (i + 1 >= args.size())
            throw CliExit{kBadInput, QStringLiteral("%1 需要一个数值").arg(a)};
        const QString value = args[++i];
        bool ok = false;
        if (isTimeout) {
            o.timeoutSeconds = value.toDouble(&ok);
            if (!ok || !(o.timeoutSeconds > 0) || o.timeoutSeconds > 86400)
                throw CliExit{kBadInput, QStringLiteral("--timeout %1 无效：应为 0 以上的秒数。")
                                             .arg(Q(QuoteValue(value.toStdString())))};
        } else {
            const int n = value.toInt(&ok);
            if (!ok || n < 0 || n > kMaxFileRows)
                throw CliExit{kBadInput,
                              QStringLiteral("--count %1 无效：应为 0 到 %2 的整数（文件最多 %2 行）。")
                                  .arg(Q(QuoteValue(value.toStdString())))
                                  .arg(kMaxFileRows)};
            o.count = n;
        }
    }
    return o;
}

int CliRunner::TableUpload(const QStringList &args) {
    if (args.size() < 4)
        throw CliExit{kBadInput, QStringLiteral("用法: table-upload IP PORT FILE [--fast] [--timeout S]")};
    const QString ip = args[1];
    RequireIpv4(ip, "模块地址");
    const int port = ParsePort(args[2]);
    const QString file = args[3];
    const TransferOptions options = ParseTransferOptions(args, 4, false);

    // The whole table is checked before anything goes on the wire.
    if (const std::string problem = InputFileProblem(file.toStdString()); !problem.empty())
        throw CliExit{kBadInput, Q(problem)};
    CommandTable table;
    Cmd_Read_from_file(table, file.toStdString());
    if (table.empty())
        throw CliExit{kBadInput, QStringLiteral("没有可上传的数据。文件 %1 中没有指令表。")
                                     .arg(Q(QuoteValue(file.toStdString())))};
    if (table.size() > kMaxTransferRows)
        throw CliExit{kBadInput, Q(TooManyRowsToUpload(table.size()))};
    if (const auto bad = FindUnsendableCell(table))
        throw CliExit{kBadInput, Q(*bad)};

    const SettingsFields fields = SelectAndShow(ip);
    const QString bindAddress = Q(fields.UDP_RemoteIP);
    const QString module = ip.trimmed();
    tolvane::TableUpload upload;
    upload.start(port, options.fast ? Pace::Fast : Pace::Exact);

    std::optional<CliExit> result;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    // Every upload datagram re-binds the endpoint first, as the window does.
    const auto apply = [&](const TransferStep &step) {
        if (!step.send.empty())
            session_.endpoint().SendToModule(bindAddress, module, step.send);
        switch (step.end) {
        case TransferEnd::None:
            break;
        case TransferEnd::Succeeded:
            result = CliExit{kDone, {}};
            break;
        case TransferEnd::NothingToUpload:
        case TransferEnd::TooManyRows:
        case TransferEnd::TickFailed:
            result = CliExit{kBadInput, Q(step.message)};
            break;
        }
    };
    transferHandler_ = [&](const ReceivedDatagram &d) {
        const Bytes bytes(d.data.begin(), d.data.end());
        const bool fromModule = SentByModule(d.sender.toString().toStdString(), d.senderPort,
                                             module.toStdString());
        const TransferStep step = upload.onAnswer(bytes, fromModule, table);
        if (step.verdict == AnswerVerdict::Counted)
            sinceProgress.restart();
        apply(step);
    };
    RunTransfer(kUploadTickMs, options, [&] { apply(upload.tick(table)); }, result, sinceProgress,
                [&] {
                    return upload.closing()
                               ? QStringLiteral("结束帧")
                               : QStringLiteral("第 %1 行").arg(upload.transferIndex());
                });
    if (result->code != kDone)
        throw *result;
    out_ << "数据上传成功。\n";
    return kDone;
}

int CliRunner::TableDownload(const QStringList &args) {
    if (args.size() < 4)
        throw CliExit{kBadInput, QStringLiteral("用法: table-download IP PORT FILE [--count N] "
                                                "[--fast] [--timeout S]")};
    const QString ip = args[1];
    RequireIpv4(ip, "模块地址");
    const int port = ParsePort(args[2]);
    const QString file = args[3];
    const TransferOptions options = ParseTransferOptions(args, 4, true);
    const QFileInfo target(file);
    if (target.exists() && !target.isFile())
        throw CliExit{kBadInput, QStringLiteral("%1 不是普通文件，不能写入指令表。")
                                     .arg(Q(QuoteValue(file.toStdString())))};

    const SettingsFields fields = SelectAndShow(ip);
    const std::string countText =
        options.count ? std::to_string(*options.count) : fields.ports[port - 1].edtCmd_Count;
    bool ok = false;
    const int count = Q(countText).toInt(&ok);
    if (!ok || count < 0 || count > kMaxFileRows)
        throw CliExit{kBadInput,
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

    std::optional<CliExit> result;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    const auto apply = [&](const TransferStep &step) {
        if (step.row)
            table.push_back(*step.row);
        if (!step.send.empty())
            session_.endpoint().SendThroughBinding(bindAddress, module, step.send);
        if (step.end == TransferEnd::Succeeded)
            result = CliExit{kDone, {}};
        else if (step.end != TransferEnd::None)
            result = CliExit{kBadInput, Q(step.message)};
    };
    transferHandler_ = [&](const ReceivedDatagram &d) {
        const Bytes bytes(d.data.begin(), d.data.end());
        const bool fromModule = SentByModule(d.sender.toString().toStdString(), d.senderPort,
                                             module.toStdString());
        const TransferStep step = download.onAnswer(bytes, fromModule);
        if (step.verdict == AnswerVerdict::Counted)
            sinceProgress.restart();
        apply(step);
    };
    RunTransfer(kDownloadTickMs, options, [&] { apply(download.tick(countText)); }, result,
                sinceProgress,
                [&] { return QStringLiteral("第 %1 行").arg(download.transferIndex()); });
    if (result->code != kDone)
        throw *result;
    // Saved as "保存" would, without the optimisation question: renumbered, under this name.
    Cmd_Sort(table);
    Cmd_Write_to_File(table, file.toStdString());
    out_ << "数据下载成功。\n";
    return kDone;
}

void CliRunner::RunTransfer(int tickMs, const TransferOptions &options,
                            const std::function<void()> &tick, std::optional<CliExit> &result,
                            const QElapsedTimer &sinceProgress,
                            const std::function<QString()> &waitingFor) {
    struct Reset {
        std::function<void(const ReceivedDatagram &)> &handler;
        ~Reset() { handler = nullptr; }
    } reset{transferHandler_};
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(tickMs);
    QEventLoop loop;
    const auto guarded = [&](const std::function<void()> &step) {
        try {
            step();
        } catch (const std::exception &e) {
            result = CliExit{kFailed, QString::fromUtf8(e.what())};
        }
        if (result)
            loop.quit();
    };
    connect(&timer, &QTimer::timeout, &loop, [&] {
        if (sinceProgress.elapsed() > static_cast<qint64>(options.timeoutSeconds * 1000)) {
            result = CliExit{kNoAnswer, QStringLiteral("模块在 %1 秒内没有应答（%2）。")
                                            .arg(options.timeoutSeconds)
                                            .arg(waitingFor())};
            loop.quit();
            return;
        }
        guarded(tick);
    });
    const auto wrapped = transferHandler_;
    transferHandler_ = [&](const ReceivedDatagram &d) { guarded([&] { wrapped(d); }); };
    // The fast pace sends the first datagram at once; the window's pace waits for the tick.
    if (options.fast)
        guarded(tick);
    if (!result) {
        timer.start();
        loop.exec();
    }
}

} // namespace tolvane::cli
