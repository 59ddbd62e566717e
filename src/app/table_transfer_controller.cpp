#include "table_transfer_controller.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>

#include "app/command_table_model.h"
#include "app/prompts.h"
#include "platform/udp_endpoint.h"

namespace tolvane {

namespace {

const char kNoTarget[] = "未选定目标模块,请在通讯设置里选择目标模块。";

QTimer *MakeTimer(QObject *owner, const char *name, int intervalMs) {
    auto *timer = new QTimer(owner);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(intervalMs);
    // One datagram per tick: a coarse timer would lose ticks and slow the transfer.
    timer->setTimerType(Qt::PreciseTimer);
    return timer;
}

Bytes ToBytes(const QByteArray &data) {
    return Bytes(data.begin(), data.end());
}

} // namespace

TableTransferController::TableTransferController(QObject *owner, Parts parts)
    : QObject(owner), parts_(std::move(parts)), tmr2_(MakeTimer(owner, "tmr2", 100)),
      tmr3_(MakeTimer(owner, "tmr3", 150)) {
    connect(tmr2_, &QTimer::timeout, this, &TableTransferController::tmr2Timer);
    connect(tmr3_, &QTimer::timeout, this, &TableTransferController::tmr3Timer);
}

QLineEdit &TableTransferController::CountField(int port) const {
    return port == 2 ? parts_.edtCmd_Count2 : parts_.edtCmd_Count1;
}

bool TableTransferController::FromSelectedModule(const ReceivedDatagram &datagram) const {
    const QString module = parts_.selectedModule();
    return !module.isEmpty() && SentByModule(datagram.sender.toString().toStdString(),
                                             datagram.senderPort, module.toStdString());
}

void TableTransferController::Finish(QTimer *timer, const QString &message) {
    timer->stop();
    parts_.pb1.hide();
    parts_.prompts.Information(message);
}

void TableTransferController::StartUpload(int port) {
    if (tmr3_->isActive()) {
        parts_.prompts.Information(QStringLiteral("正在下载数据,下载完成后重试。"));
        return;
    }
    // The end frame carries the row count in one byte: refuse what cannot arrive whole.
    const std::size_t rows = parts_.table.table().size();
    if (rows > kMaxTransferRows) {
        parts_.prompts.Information(QString::fromStdString(TooManyRowsToUpload(rows)));
        return;
    }
    upload_.start(port, Pace::Exact);
    parts_.pb1.setRange(0, static_cast<int>(rows));
    parts_.pb1.setValue(0);
    parts_.pb1.show();
    tmr2_->start();
}

void TableTransferController::tmr2Timer() {
    try {
        const TransferStep step = upload_.tick(parts_.table.table());
        switch (step.end) {
        case TransferEnd::NothingToUpload:
            Finish(tmr2_, QStringLiteral("没有可上传的数据。"));
            return;
        case TransferEnd::TooManyRows:
            upload_.stop();
            Finish(tmr2_, QString::fromStdString(step.message));
            return;
        case TransferEnd::TickFailed:
            tmr2_->stop(); // a cell that is not a number: the tick ends silently
            return;
        case TransferEnd::None:
        case TransferEnd::Succeeded:
            break;
        }
        parts_.pb1.setValue(upload_.transferIndex());
        if (step.send.empty())
            return;
        const QString module = parts_.selectedModule();
        if (module.isEmpty()) {
            upload_.stop();
            tmr2_->stop();
            parts_.prompts.Information(QString::fromUtf8(kNoTarget));
            return;
        }
        // Every upload datagram re-binds the endpoint first.
        parts_.endpoint.SendToModule(parts_.bindAddress(), module, step.send);
    } catch (...) {
        // A timer's error ends its transfer silently.
        upload_.stop();
        tmr2_->stop();
    }
}

void TableTransferController::UploadAnswer(const ReceivedDatagram &datagram) {
    const TransferStep step = upload_.onAnswer(ToBytes(datagram.data), FromSelectedModule(datagram),
                                               parts_.table.table());
    if (step.allRowsAcknowledged)
        CountField(upload_.serialPort()).setText(QString::number(*step.allRowsAcknowledged));
    if (step.end == TransferEnd::Succeeded)
        Finish(tmr2_, QStringLiteral("数据上传成功。"));
}

void TableTransferController::StartDownload(int port) {
    if (tmr2_->isActive()) {
        parts_.prompts.Information(QStringLiteral("正在上传数据,上传完成后重试。"));
        return;
    }
    const QString count = CountField(port).text();
    switch (download_.start(port, count.toStdString(), Pace::Exact)) {
    case TableDownload::Start::CountNotANumber:
        parts_.prompts.Information(QStringLiteral("先读取数据,获取指令长度。"));
        return;
    case TableDownload::Start::TooManyRows:
        parts_.prompts.Information(
            QString::fromStdString(TooManyRowsToDownload(count.trimmed().toLongLong())));
        return;
    case TableDownload::Start::Started:
        break;
    }
    parts_.table.ReplaceRows({});
    parts_.pb1.setRange(0, download_.startCount());
    parts_.pb1.setValue(0);
    parts_.pb1.show();
    // The first request re-binds; the others go through the binding in place.
    if (parts_.endpoint.isActive())
        parts_.endpoint.Deactivate();
    tmr3_->start();
}

void TableTransferController::tmr3Timer() {
    try {
        parts_.pb1.setValue(download_.transferIndex());
        const TransferStep step =
            download_.tick(CountField(download_.serialPort()).text().toStdString());
        if (step.end == TransferEnd::Succeeded) {
            Finish(tmr3_, QStringLiteral("数据下载成功。"));
            return;
        }
        if (step.end != TransferEnd::None) {
            download_.stop();
            tmr3_->stop(); // the count stopped being a number: end silently
            return;
        }
        if (step.send.empty())
            return;
        const QString module = parts_.selectedModule();
        if (module.isEmpty()) {
            download_.stop();
            tmr3_->stop();
            parts_.prompts.Information(QString::fromUtf8(kNoTarget));
            return;
        }
        parts_.endpoint.SendThroughBinding(parts_.bindAddress(), module, step.send);
    } catch (...) {
        download_.stop();
        tmr3_->stop();
    }
}

void TableTransferController::DownloadAnswer(const ReceivedDatagram &datagram) {
    const TransferStep step =
        download_.onAnswer(ToBytes(datagram.data), FromSelectedModule(datagram));
    if (step.row)
        parts_.table.AppendRow(*step.row);
}

} // namespace tolvane
