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

    // Every upload datagram re-binds the endpoint first, as the window does.
    const CliExit result = RunTransfer(
        {kUploadTickMs, module, [&] { return upload.tick(table); },
         [&](const Bytes &answer, bool fromModule) {
             return upload.onAnswer(answer, fromModule, table);
         },
         [&](const TransferStep &step) {
             if (!step.send.empty())
                 session_.endpoint().SendToModule(bindAddress, module, step.send);
         },
         [&] {
             return upload.closing() ? QStringLiteral("结束帧")
                                     : QStringLiteral("第 %1 行").arg(upload.transferIndex());
         }},
        options);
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

    const CliExit result = RunTransfer(
        {kDownloadTickMs, module, [&] { return download.tick(countText); },
         [&](const Bytes &answer, bool fromModule) { return download.onAnswer(answer, fromModule); },
         [&](const TransferStep &step) {
             if (step.row)
                 table.push_back(*step.row);
             if (!step.send.empty())
                 session_.endpoint().SendThroughBinding(bindAddress, module, step.send);
         },
         [&] { return QStringLiteral("第 %1 行").arg(download.transferIndex()); }},
        options);
    if (result.code != kDone)
        throw result;
    // Saved as "保存" would, without the optimisation question: renumbered, under this name.
    Cmd_Sort(table);
    Cmd_Write_to_File(table, file.toStdString());
    out_ << "数据下载成功。\n";
    return kDone;
}

CliExit CliRunner::RunTransfer(const TransferDriver &driver, const TransferOptions &options) {
    std::optional<CliExit> result;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    QEventLoop loop;
    // Carries out a step; the first end, error or time-out decides the result.
    const auto run = [&](const std::function<TransferStep()> &make) {
        try {
            const TransferStep step = make();
            if (step.verdict == AnswerVerdict::Counted)
                sinceProgress.restart();
            driver.apply(step);
            if (step.end == TransferEnd::Succeeded)
                result = CliExit{kDone, {}};
            else if (step.end != TransferEnd::None)
                result = CliExit{kBadInput, Q(step.message)};
        } catch (const std::exception &e) {
            result = CliExit{kFailed, QString::fromUtf8(e.what())};
        }
        if (result)
            loop.quit();
    };
    // Answers count only from the module the datagrams go to, at the module port.
    transferHandler_ = [&](const ReceivedDatagram &d) {
        run([&] {
            return driver.answer(Bytes(d.data.begin(), d.data.end()),
                                 SentByModule(d.sender.toString().toStdString(), d.senderPort,
                                              driver.module.toStdString()));
        });
    };
    struct Reset {
        std::function<void(const ReceivedDatagram &)> &handler;
        ~Reset() { handler = nullptr; }
    } reset{transferHandler_};

    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(driver.tickMs);
    connect(&timer, &QTimer::timeout, &loop, [&] {
        if (sinceProgress.elapsed() > static_cast<qint64>(options.timeoutSeconds * 1000)) {
            result = CliExit{kNoAnswer, QStringLiteral("模块在 %1 秒内没有应答（%2）。")
                                            .arg(options.timeoutSeconds)
                                            .arg(driver.waitingFor())};
            loop.quit();
            return;
        }
        run(driver.tick);
    });
    // The fast pace sends the first datagram at once; the window's pace waits for the tick.
    if (options.fast)
        run(driver.tick);
    if (!result) {
        timer.start();
        loop.exec();
    }
    return *result;
}

} // namespace tolvane::cli
