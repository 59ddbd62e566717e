#include "table_transfer_controller.h"

#include <algorithm>

#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>

#include "app/command_table_model.h"
#include "app/unfit_questions.h"
#include "prompts/prompts.h"
#include "platform/table_engine_adapter.h"
#include "platform/udp_endpoint.h"
#include "platform/language.h"

namespace tolvane {

namespace {

const char *const kNoTarget =
    QT_TRANSLATE_NOOP("CommandPage", "未选定目标模块,请在通讯设置里选择目标模块。");

QTimer *MakeTimer(QObject *owner, const char *name, Micros interval) {
    auto *timer = new QTimer(owner);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(static_cast<int>(interval.count() / 1000));
    return timer;
}

} // namespace

TableTransferController::TableTransferController(QObject *owner, Parts parts)
    : QObject(owner), parts_(std::move(parts)),
      uploadTickTimer_(MakeTimer(owner, "tmr2", kUploadTick)),
      downloadTickTimer_(MakeTimer(owner, "tmr3", kDownloadTick)),
      uploadRun_(new TableTransferRun(uploadTickTimer_, this)),
      downloadRun_(new TableTransferRun(downloadTickTimer_, this)) {
    for (TableTransferRun *run : {uploadRun_, downloadRun_}) {
        connect(run, &TableTransferRun::ended, this,
                [this, run](const TransferStep &step) { Ended(*run, step); });
        // A timer's error ends its transfer silently.
        connect(run, &TableTransferRun::failed, this, [] {});
        connect(run, &TableTransferRun::repeating, this,
                [this](const QString &text) { parts_.showStatus(text); });
    }
}

QLineEdit &TableTransferController::CountField(int port) const {
    return port == 2 ? parts_.port2CountField : parts_.port1CountField;
}

QString TableTransferController::TargetText(int port) const {
    const QString module = parts_.describeModule ? parts_.describeModule() : QString();
    if (module.isEmpty())
        return {};
    return QTr("CommandPage", "\n模块：%1，端口%2。").arg(module).arg(port);
}

void TableTransferController::SetProgressRange(int maximum) {
    // A bar with a maximum of 0 would run Qt's busy animation; nothing to transfer shows empty.
    parts_.progressBar.setRange(0, std::max(maximum, 1));
}

void TableTransferController::Finish(TableTransferRun &run, const QString &message) {
    run.stop();
    parts_.prompts.Information(message);
    parts_.progressBar.hide();
}

void TableTransferController::Ended(TableTransferRun &run, const TransferStep &step) {
    switch (step.end) {
    case TransferEnd::Succeeded:
        if (&run == downloadRun_)
            parts_.table.MarkUnchanged();
        Finish(run, (&run == uploadRun_ ? QTr("CommandPage", "数据上传成功。")
                                        : QTr("CommandPage", "数据下载成功。")) +
                        target_);
        return;
    case TransferEnd::NothingToUpload:
        Finish(run, QTr("CommandPage", "没有可上传的数据。"));
        return;
    case TransferEnd::TooManyRows:
    case TransferEnd::RowRefused:
        Finish(run, QString::fromStdString(step.message));
        return;
    case TransferEnd::TickFailed: // a cell or the count is not a number: the tick ends silently
    case TransferEnd::None:
        return;
    }
}

bool TableTransferController::SendStep(TableTransferRun &run, const TransferStep &step,
                                       bool rebind) {
    if (step.send.empty())
        return true;
    const std::optional<Ipv4Address> module = parts_.selectedModule();
    if (!module) {
        run.stop();
        parts_.prompts.Information(QTr("CommandPage", kNoTarget));
        return false;
    }
    if (rebind)
        parts_.endpoint.SendToModule(parts_.bindAddress(), *module, step.send);
    else
        parts_.endpoint.SendThroughBinding(parts_.bindAddress(), *module, step.send);
    return true;
}

void TableTransferController::StartUpload(int port) {
    if (downloadTickTimer_->isActive()) {
        parts_.prompts.Information(QTr("CommandPage", "正在下载数据,下载完成后重试。"));
        return;
    }
    if (!parts_.confirmTarget())
        return;
    // The end frame carries the row count in one byte: refuse what cannot arrive whole.
    const std::size_t rows = parts_.table.table().size();
    if (rows > kMaxTransferRows) {
        parts_.prompts.Information(QString::fromStdString(TooManyRowsToUpload(rows)));
        return;
    }
    // A module may file rows by their order number: gaps would leave empty rows there.
    if (const auto out = FindOrderOutOfSequence(parts_.table.table())) {
        // Renumbering is what 保存 does and harms no module; as it is, a module that files by
        // order number would be left with gaps. So 否, the default, sends nothing.
        const QString question = QString::fromStdString(out->text) +
                                 QTr("CommandPage", "\n是否先重新编号（如“保存”所做）再上传？\n"
                                                    "是：重新编号后上传；否：不上传。");
        if (!parts_.prompts.AskYesNo(question, {}, Prompts::Default::No))
            return;
        parts_.table.Sort();
    }
    // A slave address above 255 or a register address above 65535 would arrive as its low
    // bits: a different slave or register. 否, the default, sends nothing.
    if (const std::vector<UnfitCell> unfit = UnfitCells(parts_.table.table());
        !unfit.empty() &&
        !parts_.prompts.AskYesNo(UnfitCellsQuestion(unfit), {}, Prompts::Default::No))
        return;
    upload_.start(port, Pace::Exact);
    target_ = TargetText(port);
    SetProgressRange(static_cast<int>(rows));
    parts_.progressBar.setValue(0);
    parts_.progressBar.show();
    uploadRun_->start(UploadEngine(upload_, parts_.table.table()), parts_.selectedModule(), {},
                      [this](const TransferStep &step) { ApplyUpload(step); });
}

void TableTransferController::ApplyUpload(const TransferStep &step) {
    if (step.allRowsAcknowledged)
        CountField(upload_.serialPort()).setText(QString::number(*step.allRowsAcknowledged));
    parts_.progressBar.setValue(upload_.transferIndex());
    // Every upload datagram re-binds the endpoint first.
    if (!SendStep(*uploadRun_, step, true))
        upload_.stop();
}

void TableTransferController::UploadAnswer(const ReceivedDatagram &datagram) {
    uploadRun_->onDatagram(datagram);
}

void TableTransferController::StartDownload(int port) {
    if (uploadTickTimer_->isActive()) {
        parts_.prompts.Information(QTr("CommandPage", "正在上传数据,上传完成后重试。"));
        return;
    }
    const QString count = CountField(port).text();
    // The count is checked before anything is asked: a download that cannot start asks nothing.
    switch (TableDownload().start(port, count.toStdString())) {
    case TableDownload::Start::CountNotANumber:
        parts_.prompts.Information(QTr("CommandPage", "先读取数据,获取指令长度。"));
        return;
    case TableDownload::Start::TooManyRows:
        parts_.prompts.Information(
            QString::fromStdString(TooManyRowsToDownload(count.trimmed().toLongLong())));
        return;
    case TableDownload::Start::Started:
        break;
    }
    if (!parts_.confirmTarget())
        return;
    // A download replaces the table: changes not saved anywhere are asked about first, unless
    // the rows are only what the last download brought.
    const bool onlyDownloaded = downloadRevision_ == parts_.table.revision();
    if (parts_.table.changed() && !parts_.table.table().empty() && !onlyDownloaded &&
        !parts_.prompts.AskYesNo(QTr("CommandPage",
                                     "命令表已修改（%1 行），尚未保存。从端口%2下载将替换"
                                     "这些行，是否继续？")
                                     .arg(parts_.table.table().size())
                                     .arg(port),
                                 {}, Prompts::Default::No))
        return;
    download_.start(port, count.toStdString(), Pace::Exact);
    target_ = TargetText(port);
    parts_.table.ReplaceRows({});
    downloadRevision_ = parts_.table.revision();
    const std::optional<Ipv4Address> module = parts_.selectedModule();
    parts_.showTableSource(module ? QTr("CommandPage", "从 %1 端口%2下载的命令表")
                                        .arg(QString::fromStdString(module->text()))
                                        .arg(port)
                                  : QTr("CommandPage", "从端口%1下载的命令表").arg(port));
    SetProgressRange(download_.startCount());
    parts_.progressBar.setValue(0);
    parts_.progressBar.show();
    // The first request re-binds; the others go through the binding in place.
    if (parts_.endpoint.isActive())
        parts_.endpoint.Deactivate();
    // The count field is read at every tick, as the user may correct it while rows come in.
    TableTransferRun::Engine engine = DownloadEngine(
        download_, [this] { return CountField(download_.serialPort()).text().toStdString(); });
    // The bar shows the rows received before each tick.
    engine.tick = [this, tick = std::move(engine.tick)](Micros now) {
        parts_.progressBar.setValue(download_.transferIndex());
        return tick(now);
    };
    downloadRun_->start(std::move(engine), parts_.selectedModule(), {},
                        [this](const TransferStep &step) { ApplyDownload(step); });
}

void TableTransferController::ApplyDownload(const TransferStep &step) {
    if (step.row) {
        parts_.table.AppendRow(*step.row);
        downloadRevision_ = parts_.table.revision();
    }
    if (!SendStep(*downloadRun_, step, false))
        download_.stop();
}

void TableTransferController::DownloadAnswer(const ReceivedDatagram &datagram) {
    downloadRun_->onDatagram(datagram);
}

QString TableTransferController::RunningTransferText() const {
    if (uploadTickTimer_->isActive())
        return QTr("CommandPage",
                   "正在上传命令表到端口%1（已确认 %2 行，共 %3 行）。中断后模块的端口%1"
                   "只有已发送的行，没有结束帧，命令表不完整。")
            .arg(upload_.serialPort())
            .arg(upload_.transferIndex())
            .arg(parts_.table.table().size());
    if (downloadTickTimer_->isActive())
        return QTr("CommandPage", "正在从端口%1下载命令表（已收到 %2 行，共 %3 行）。中断后命令表"
                                  "只有已收到的行；模块上的命令表不变。")
            .arg(download_.serialPort())
            .arg(download_.transferIndex())
            .arg(download_.startCount());
    return {};
}

void TableTransferController::StopAll() {
    for (TableTransferRun *run : {uploadRun_, downloadRun_})
        run->stop();
    upload_.stop();
    download_.stop();
    parts_.progressBar.hide();
}

} // namespace tolvane
