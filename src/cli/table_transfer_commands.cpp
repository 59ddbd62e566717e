// tolvane-cli table-upload / table-download: the command table to and from a serial port of a
// module, through the same transfer engine and endpoint as the window's four buttons.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <unistd.h>

#include "cli/cli_runner.h"
#include "cli/table_to_upload.h"
#include "platform/table_engine_adapter.h"
#include "command_table/command_file.h"
#include "command_table/command_table.h"
#include "protocol/quote.h"
#include "command_table/table_transfer.h"
#include "paramfile/input_file_check.h"
#include "platform/language.h"

namespace tolvane::cli {

namespace {

QString Q(const std::string &s) {
    return QString::fromStdString(s);
}

// Compared as text, so forms such as "01" or "+1", which toInt would accept, are refused.
int ParsePort(const QString &text) {
    if (text != QLatin1String("1") && text != QLatin1String("2"))
        throw CliFailure(ProblemKind::InvalidInput,
                         QTr("cli", "端口 %1 无效：只能是 1 或 2（模块的串口1或串口2）。")
                             .arg(Q(QuoteValue(text.toStdString()))));
    return text.toInt();
}

TransferOptions TransferOptionsOf(const ParsedArgs &args) {
    TransferOptions o;
    o.fast = args.has(QStringLiteral("--fast"));
    o.renumber = args.has(QStringLiteral("--renumber"));
    o.asIs = args.has(QStringLiteral("--as-is"));
    o.wrap = args.has(QStringLiteral("--wrap"));
    o.timeoutSeconds = args.seconds(QStringLiteral("--timeout"), o.timeoutSeconds);
    o.count = args.integer(QStringLiteral("--count"));
    // The two options are refused together because each alone decides how an out-of-sequence table
    // is handled below.
    if (o.renumber && o.asIs)
        throw CliFailure(ProblemKind::InvalidInput,
                         QTr("cli", "--renumber 和 --as-is 只能选一个。"));
    return o;
}

} // namespace

// Reads, checks and optionally renumbers the table, then gets the module's settings and drives the
// upload until the run ends. Any problem is thrown as a Failure; success prints one line.
int CliRunner::TableUpload(const ParsedArgs &args) {
    const Ipv4Address module = ModuleArgument(args.positionals[0]);
    const int port = ParsePort(args.positionals[1]);
    const QString file = args.positionals[2];
    const TransferOptions options = TransferOptionsOf(args);

    // The whole table is checked before anything goes on the wire.
    CommandTable table;
    if (const auto problem = ReadTableToUpload(file.toStdString(), table))
        throw Failure(*problem);
    // A module may file rows by their order number: gaps would leave empty rows there.
    if (options.renumber)
        Cmd_Sort(table);
    else if (const auto out = FindOrderOutOfSequence(table); out && !options.asIs)
        throw CliFailure(ProblemKind::InvalidInput,
                         Q(out->text) + QTr("cli", "请加 --renumber 先重新编号（如“保存”"
                                                   "所做），或加 --as-is 按原样发送。"));
    // A slave address above 255 or a register address above 65535 would reach another slave
    // or register.
    RequireFit(Named(UnfitCells(table)), options.wrap);

    const SettingsFields fields = SelectAndShow(module);
    // The bind address is the UDP_RemoteIP field of the module's settings, used for every send.
    const QString bindAddress = Q(fields.UDP_RemoteIP);
    tolvane::TableUpload upload;
    upload.start(port, options.fast ? Pace::Fast : Pace::Exact);
    // Every upload datagram re-binds the endpoint first, as the window does.
    const std::optional<Problem> problem = RunTransfer(
        UploadEngine(upload, table), module, options, kUploadTick,
        [&](const TransferStep &step) {
            // Steps with nothing to send are skipped.
            if (!step.send.empty())
                session_.endpoint().SendToModule(bindAddress, module, step.send);
        },
        [&] {
            return QTr("cli", "上传: %1 / %2 行").arg(upload.transferIndex()).arg(table.size());
        });
    if (problem)
        throw Failure(*problem);
    out_ << QTr("cli", "数据上传成功。") << '\n';
    return kDone;
}

// The row count comes from --count or else from the port's edtCmd_Count in the module's settings.
// fields.ports is indexed from 0, hence port - 1.
int CliRunner::TableDownload(const ParsedArgs &args) {
    const Ipv4Address module = ModuleArgument(args.positionals[0]);
    const int port = ParsePort(args.positionals[1]);
    const QString file = args.positionals[2];
    const TransferOptions options = TransferOptionsOf(args);
    RequireOutputFile(file);

    const SettingsFields fields = SelectAndShow(module);
    const std::string countText =
        options.count ? std::to_string(*options.count) : fields.ports[port - 1].edtCmd_Count;
    bool ok = false;
    const int count = Q(countText).toInt(&ok);
    // Text that is not a whole number, is negative or exceeds kMaxFileRows is refused here, before
    // anything is sent.
    if (!ok || count < 0 || count > kMaxFileRows)
        throw CliFailure(ProblemKind::InvalidInput,
                         QTr("cli", "模块端口%1的指令数量 %2 无效：应为 0 到 %3（文件最多 %3 行），"
                                    "可用 --count N 指定。")
                             .arg(port)
                             .arg(Q(QuoteValue(countText)))
                             .arg(kMaxFileRows));
    // With zero rows nothing is requested and no file is written; the command still reports
    // success.
    if (count == 0) {
        out_ << QTr("cli", "数据下载成功。") << '\n';
        return kDone;
    }

    const QString bindAddress = Q(fields.UDP_RemoteIP);
    tolvane::TableDownload download;
    // start can still refuse the count, with any result other than Started; that is reported as
    // too many rows to download.
    if (download.start(port, countText, options.fast ? Pace::Fast : Pace::Exact) !=
        tolvane::TableDownload::Start::Started)
        throw CliFailure(ProblemKind::InvalidInput, Q(TooManyRowsToDownload(count)));
    CommandTable table;
    // The first request re-binds the endpoint; the others go through the binding in place.
    session_.endpoint().Deactivate();

    const std::optional<Problem> problem = RunTransfer(
        DownloadEngine(download, [&countText] { return countText; }), module, options,
        kDownloadTick,
        [&](const TransferStep &step) {
            // Rows are appended in arrival order and sorted only after the run succeeds, so a
            // failed download writes no file.
            if (step.row)
                table.push_back(*step.row);
            if (!step.send.empty())
                session_.endpoint().SendThroughBinding(bindAddress, module, step.send);
        },
        [&] { return QTr("cli", "下载: %1 / %2 行").arg(download.transferIndex()).arg(count); });
    if (problem)
        throw Failure(*problem);
    // Saved as "保存" would, without the optimisation question: renumbered, under this name.
    Cmd_Sort(table);
    Cmd_Write_to_File(table, file.toStdString());
    out_ << QTr("cli", "数据下载成功。") << '\n';
    return kDone;
}

// Runs one transfer in a local event loop until the run signals ended, failed or stalled, and maps
// that end to a Problem. There is none on success; Failed is used for a refused row or a failure,
// InvalidInput for other ends, and NoAnswer for a stall. Meanwhile every datagram handed to
// transferHandler_ goes to the run.
std::optional<Problem> CliRunner::RunTransfer(TableTransferRun::Engine engine,
                                              const Ipv4Address &module,
                                              const TransferOptions &options, Micros tick,
                                              std::function<void(const TransferStep &)> apply,
                                              std::function<QString()> progress) {
    bool ended = false;
    std::optional<Problem> problem; // when it ended otherwise than succeeded
    QEventLoop loop;
    QTimer tickTimer;
    // The tick is in microseconds and the timer in milliseconds: a tick of 20000 µs gives 20 ms.
    tickTimer.setInterval(static_cast<int>(tick.count() / 1000));
    TableTransferRun run(&tickTimer);
    // A progress line on a terminal only: "上传: 12 / 40 行，第 12 行已重发 3 次".
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    const auto showProgress = [&] {
        if (!terminal)
            return;
        const QString repeat = run.repeatText();
        // \r returns to the line start and \x1b[K clears the rest of an earlier, longer line, so
        // progress is rewritten in place.
        err_ << '\r' << progress() << (repeat.isEmpty() ? QString() : QTr("cli", "，") + repeat)
             << "\x1b[K" << Qt::flush;
    };
    connect(&run, &TableTransferRun::ended, &loop, [&](const TransferStep &step) {
        ended = true;
        // A row the module sent that the table cannot hold is the module's, not the input's.
        if (step.end == TransferEnd::RowRefused)
            problem = Problem{ProblemKind::Failed, step.message};
        else if (step.end != TransferEnd::Succeeded)
            problem = Problem{ProblemKind::InvalidInput, step.message};
        loop.quit();
    });
    connect(&run, &TableTransferRun::failed, &loop, [&](const QString &reason) {
        ended = true;
        problem = Problem{ProblemKind::Failed, reason.toStdString()};
        loop.quit();
    });
    connect(&run, &TableTransferRun::stalled, &loop, [&](const QString &message) {
        ended = true;
        problem = Problem{ProblemKind::NoAnswer, message.toStdString()};
        loop.quit();
    });
    connect(&run, &TableTransferRun::progressed, &loop, showProgress);
    connect(&run, &TableTransferRun::repeating, &loop, showProgress);
    // Answers count only from the module the datagrams go to.
    transferHandler_ = [&](const ReceivedDatagram &d) { run.onDatagram(d); };
    // Reset clears transferHandler_ on every way out of this function, exceptions included, since
    // the handler refers to run, which dies here.
    struct Reset {
        std::function<void(const ReceivedDatagram &)> &handler;
        ~Reset() { handler = nullptr; }
    } reset{transferHandler_};

    run.start(std::move(engine), module,
              {options.fast ? Pace::Fast : Pace::Exact, options.timeoutSeconds}, std::move(apply));
    // run.start may already have ended the transfer, setting ended. The loop is entered only
    // otherwise, since exec would wait for a signal that has already come.
    if (!ended && run.running())
        loop.exec();
    // Erases the progress line so later output starts on a clean line.
    if (terminal)
        err_ << "\r\x1b[K" << Qt::flush;
    // Reaching here without ended means the loop quit some other way, which is treated as an
    // internal error rather than success.
    if (!ended)
        throw std::logic_error("a table transfer returned before it ended");
    return problem;
}

} // namespace tolvane::cli
