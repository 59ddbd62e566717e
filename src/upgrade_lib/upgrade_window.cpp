#include "upgrade_window.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTimer>
#include <stdexcept>

#include "bootloader/iap_engine.h"
#include "bootloader/iap_options.h"
#include "bootloader/image_size_check.h"
#include "platform/file_version.h"
#include "platform/firmware_session.h"
#include "platform/flash_password.h"
#include "platform/read_back_file.h"
#include "platform/serial_port_list.h"
#include "prompts/guarded.h"
#include "prompts/qt_prompts.h"
#include "upgrade_lib/close_up_combo_box.h"
#include "upgrade_lib/upgrade_window_ui.h"
#include "platform/language.h"

namespace tolvane::upgrade {

namespace {

QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// The log's error style on its black background.
QColor ErrorLogColour() {
    return QColor(255, 64, 64);
}

QString Q(const std::string &s) {
    return QString::fromStdString(s);
}

// LoadFileBytes: the whole file, its size checked first by the command line's rule (the
// bootloader's limit while a bootloader write is under way); an error names the file and the
// reason.
iap::Bytes LoadFileBytes(const std::string &fileName, bool bootloader) {
    const auto refuseIfTooLarge = [&](qint64 size) {
        if (auto problem =
                iap::ImageSizeProblem(fileName, static_cast<std::uint64_t>(size), bootloader))
            throw Failure(*problem);
    };
    QFile file(Q(fileName));
    if (const QFileInfo info(file); info.isFile())
        refuseIfTooLarge(info.size());
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(ProblemKind::FileFailed, QTr("TfrmUpgrade", "无法读取文件 %1：%2")
                                                   .arg(file.fileName(), file.errorString())
                                                   .toStdString());
    // One byte beyond the limit tells a file that grew since it was checked.
    const QByteArray bytes = file.read(qint64{iap::kMaxImageKb} * 1024 + 1);
    if (file.error() != QFileDevice::NoError)
        throw Failure(ProblemKind::FileFailed, QTr("TfrmUpgrade", "无法读取文件 %1：%2")
                                                   .arg(file.fileName(), file.errorString())
                                                   .toStdString());
    refuseIfTooLarge(bytes.size());
    return iap::Bytes(bytes.begin(), bytes.end());
}

// The image for a write as the engine takes it: the bytes, or why they could not be read (a
// blank name is the engine's to refuse first).
iap::ImageFile ImageFor(const std::string &fileName, bool bootloader) {
    iap::ImageFile image{fileName, {}, {}};
    try {
        image.bytes = LoadFileBytes(fileName, bootloader);
    } catch (const std::runtime_error &e) {
        image.error = e.what();
    }
    return image;
}

void SaveFileBytes(const iap::Bytes &image, const QString &fileName) {
    if (const auto problem = SaveReadBackFile(fileName, image))
        throw Failure(*problem);
}

} // namespace

TfrmUpgrade::TfrmUpgrade(QWidget *parent) : TfrmUpgrade(nullptr, parent) {}

TfrmUpgrade::TfrmUpgrade(Prompts *prompts, QWidget *parent)
    : QWidget(parent), ownPrompts_(prompts ? nullptr : std::make_unique<QtPrompts>(this)),
      prompts_(prompts ? *prompts : *ownPrompts_) {
    setObjectName(U("frmUpgrade"));
    ui_ = BuildUpgradeWindowUi(this);
    resize(779, 615);

    indicatorTimer_ = new QTimer(this);
    indicatorTimer_->setObjectName(U("tmr4"));
    indicatorTimer_->setInterval(300);

    session_ = new FirmwareSession(*this, {}, this);
    session_->setStallTimeout(static_cast<int>(kStallReportMs));
    connect(session_, &FirmwareSession::stalled, this, &TfrmUpgrade::ReportStall);

    ConnectHandlers();
    setUp();
}

TfrmUpgrade::~TfrmUpgrade() {
    indicatorTimer_->stop();
    // The session (port, timers, engine) goes before the widgets it reports to.
    delete session_;
    session_ = nullptr;
}

void TfrmUpgrade::ConnectHandlers() {
    auto click = [this](QPushButton *button, void (TfrmUpgrade::*handler)()) {
        connect(button, &QPushButton::clicked, this, handler);
    };
    click(ui_.connectButton, &TfrmUpgrade::onConnectClicked);
    click(ui_.disconnectButton, &TfrmUpgrade::onDisconnectClicked);
    click(ui_.chooseFileButton, &TfrmUpgrade::onChooseFileClicked);
    click(ui_.readBackButton, &TfrmUpgrade::onReadBackClicked);
    click(ui_.writeAppButton, &TfrmUpgrade::onWriteAppClicked);
    click(ui_.writeBootloaderButton, &TfrmUpgrade::onWriteBootloaderClicked);
    click(ui_.restartButton, &TfrmUpgrade::onRestartClicked);
    click(ui_.resetButton, &TfrmUpgrade::onResetClicked);
    click(ui_.progressStepButton, &TfrmUpgrade::onProgressStepClicked);
    // The pacing follows the user closing the list, not the wheel or code changing the entry.
    ui_.blockSizeList->setOnCloseUp([this] { onBlockSizeChosen(); });
    connect(indicatorTimer_, &QTimer::timeout, this, &TfrmUpgrade::showConnectionAndClock);
}

// ---- Start-up ------------------------------------------------------------------------------

void TfrmUpgrade::setUp() {
    caption_ = U("Vz-Upgrade ") + Q(OwnFileVersionText());
    setWindowTitle(caption_);
    prompts_.setCaption(caption_);
    clearFirmwareFile();
    // The progress bar lives in its status panel, placed over it whenever the panel changes.
    auto *progressPanel = ui_.progressPanel;
    auto *progressBar = ui_.progressBar;
    progressBar->setParent(progressPanel);
    progressBar->hide();
    progressPanel->installEventFilter(this);
    ui_.statusText->setText(U("Vz Upgrade"));
    indicatorTimer_->start();
}

void TfrmUpgrade::clearFirmwareFile() {
    ui_.firmwareFileField->clear();
}

void TfrmUpgrade::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        onFirstShow();
    }
}

void TfrmUpgrade::onFirstShow() {
    auto *logView = ui_.logView;
    logView->clear();
    logHasLine_ = false;
    QFont font = logView->font();
    font.setPixelSize(16);
    logView->setFont(font);
    QPalette palette = logView->palette();
    palette.setColor(QPalette::Base, QColor(0, 0, 0));
    palette.setColor(QPalette::Text, QColor(0, 255, 0));
    logView->setPalette(palette);

    auto *ports = ui_.portList;
    FillSerialPortList(ports);
    if (ports->count() > 0)
        ports->setCurrentIndex(0);
    ui_.blockSizeList->setCurrentIndex(3);
    if (!carriedLog_.isEmpty())
        takeOver({carriedLog_, ui_.firmwareFileField->text()});
}

TfrmUpgrade::CarriedWork TfrmUpgrade::carriedWork() const {
    return {ui_.logView->toPlainText(), ui_.firmwareFileField->text()};
}

void TfrmUpgrade::takeOver(const CarriedWork &work) {
    ui_.firmwareFileField->setText(work.firmwareFile);
    if (!shownOnce_) {
        carriedLog_ = work.log;
        return;
    }
    carriedLog_.clear();
    auto *logView = ui_.logView;
    logView->setPlainText(work.log);
    logHasLine_ = !work.log.isEmpty();
    logView->moveCursor(QTextCursor::End);
    logView->verticalScrollBar()->setValue(logView->verticalScrollBar()->maximum());
}

void TfrmUpgrade::FillSerialPortList(QComboBox *list) {
    QStringList names;
    tolvane::FillSerialPortList(names);
    list->clear();
    list->addItems(names);
}

// ---- Embedding -----------------------------------------------------------------------------

void TfrmUpgrade::EmbedInto(QWidget *host) {
    if (parentWidget() != host || isWindow())
        setParent(host, Qt::Widget);
    move(0, 0);
    show();
    raise();
}

void TfrmUpgrade::ShowOwnWindow() {
    show();
    raise();
    if (isWindow())
        activateWindow();
}

// ---- Handlers ------------------------------------------------------------------------------

// The file dialogs start where the user last chose a file: the program's own folder is
// seldom where firmware images are kept, and often not writable.
QString TfrmUpgrade::DialogFolder() const {
    if (!lastFolder_.isEmpty() && QFileInfo(lastFolder_).isDir())
        return lastFolder_;
    return QDir::homePath();
}

FileDialogRequest TfrmUpgrade::BinFileDialog(const char *name, bool confirmOverwrite) const {
    return {QString(), DialogFolder(), {U("(*.bin)")}, QString::fromLatin1(name), confirmOverwrite};
}

void TfrmUpgrade::RememberFolder(const QString &file) {
    lastFolder_ = QFileInfo(file).absolutePath();
}

QString TfrmUpgrade::PortText() const {
    return ui_.portList->currentText().trimmed();
}

std::optional<std::uint16_t> TfrmUpgrade::ChosenBlockSize() const {
    if (ui_.blockSizeList->currentIndex() < 0)
        return std::nullopt;
    return BlockSize();
}

std::uint16_t TfrmUpgrade::BlockSize() const {
    return static_cast<std::uint16_t>(
        iap::NumberFromText(ui_.blockSizeList->currentText().toStdString()));
}

std::uint32_t TfrmUpgrade::StartAddress() const {
    return iap::StartAddressFromText(ui_.startAddressList->currentText().toStdString());
}

void TfrmUpgrade::SetActionButtonsEnabled(bool enabled) {
    for (QPushButton *action : ui_.actionButtons())
        action->setEnabled(enabled);
}

TfrmUpgrade::Running TfrmUpgrade::RunningTransfer() const {
    if (!session_->portOpen())
        return Running::Nothing;
    const iap::IapEngine &e = session_->engine();
    if (session_->timer(iap::TimerId::Write)->isActive() &&
        e.writeRecord().status == iap::WriteStatus::Writing && !e.writeFinished())
        return e.bootloaderWriteFlag() ? Running::BootloaderWrite : Running::Write;
    // From the write's last block to the comparison's end, restart and read-back included.
    if (e.writeFinished() && e.verifyPending())
        return Running::Verify;
    if (session_->timer(iap::TimerId::Read)->isActive() &&
        e.readRecord().status == iap::ReadStatus::Reading)
        return Running::ReadBack;
    return Running::Nothing;
}

TfrmUpgrade::RunningDescription TfrmUpgrade::DescribeRunning() const {
    const iap::IapEngine &e = session_->engine();
    const iap::WriteRecord &w = e.writeRecord();
    const iap::ReadRecord &r = e.readRecord();
    switch (RunningTransfer()) {
    case Running::Nothing:
        break;
    case Running::Write:
        return {QTr("TfrmUpgrade", "正在写入固件（已写入 %1 块，共 %2 块）")
                    .arg(w.currBlock)
                    .arg(w.totalBlock),
                QTr("TfrmUpgrade", "写入"),
                QTr("TfrmUpgrade", "模块上的程序会不完整，模块停在引导程序中，直到再次写入")};
    case Running::BootloaderWrite:
        return {QTr("TfrmUpgrade", "正在写入引导程序（已写入 %1 块，共 %2 块）")
                    .arg(w.currBlock)
                    .arg(w.totalBlock),
                QTr("TfrmUpgrade", "写入"), QTr("TfrmUpgrade", "模块上的引导程序会不完整")};
    case Running::Verify:
        return {QTr("TfrmUpgrade", "正在校验写入的固件（%1 块）").arg(w.totalBlock),
                QTr("TfrmUpgrade", "校验"),
                QTr("TfrmUpgrade", "不知道模块中的程序是否与映像一致，模块可能停在引导程序中")};
    case Running::ReadBack:
        return {QTr("TfrmUpgrade", "正在读取固件（已读取 %1 块，共 %2 块）")
                    .arg(r.currBlock)
                    .arg(r.totalBlock),
                QTr("TfrmUpgrade", "读取"),
                QTr("TfrmUpgrade", "已读取的数据会丢失，模块停在引导程序中，直到重启")};
    }
    return {};
}

QString TfrmUpgrade::runningTransferText() const {
    const RunningDescription running = DescribeRunning();
    if (running.what.isEmpty())
        return {};
    return QTr("TfrmUpgrade", "%1。中断后%2。").arg(running.what, running.leaves);
}

// A click meant for after the transfer (or a second one on the same button) would leave a
// half-written program on the module or throw away minutes of reading.
bool TfrmUpgrade::ConfirmStopRunning(const QPushButton *action) {
    const RunningDescription running = DescribeRunning();
    if (running.what.isEmpty())
        return true;
    const QString question = QTr("TfrmUpgrade", "%1。%2 将中断%3，%4。要中断吗？")
                                 .arg(running.what, action->text(), running.verb, running.leaves);
    return prompts_.AskYesNo(question, {}, Prompts::Default::No);
}

void TfrmUpgrade::onConnectClicked() {
    Guarded(prompts_, [this] {
        const QString port = PortText();
        if (port.isEmpty())
            return;
        // A port that could not be opened has been reported and changes nothing.
        if (!Run(engine().connect(port.toStdString(), ChosenBlockSize())) || !session_->portOpen())
            return;
        SetActionButtonsEnabled(true);
        showConnectionAndClock();
    });
}

void TfrmUpgrade::onDisconnectClicked() {
    Guarded(prompts_, [this] {
        if (!ConfirmStopRunning(ui_.disconnectButton))
            return;
        Run(engine().disconnect());
        SetActionButtonsEnabled(false);
        showConnectionAndClock();
    });
}

void TfrmUpgrade::onChooseFileClicked() {
    Guarded(prompts_, [this] {
        const QString file = prompts_.OpenFileName(BinFileDialog("dlgOpen1", false));
        if (file.isEmpty())
            return;
        RememberFolder(file);
        ui_.firmwareFileField->setText(file);
    });
}

void TfrmUpgrade::onBlockSizeChosen() {
    Guarded(prompts_, [this] { Run(engine().applyReadPacing(ChosenBlockSize())); });
}

void TfrmUpgrade::onWriteAppClicked() {
    Guarded(prompts_, [this] {
        if (!ConfirmStopRunning(ui_.writeAppButton))
            return;
        const std::string file = ui_.firmwareFileField->text().toStdString();
        Run(engine().writeApp(ImageFor(file, engine().bootloaderWriteFlag()), StartAddress(),
                              BlockSize(), ui_.verifyAfterWriteCheck->isChecked()));
    });
}

void TfrmUpgrade::onWriteBootloaderClicked() {
    Guarded(prompts_, [this] {
        if (!ConfirmStopRunning(ui_.writeBootloaderButton))
            return;
        const std::string file = ui_.firmwareFileField->text().toStdString();
        Run(engine().writeBootloader(PortText().toStdString(), ImageFor(file, true),
                                     StartAddress()));
    });
}

// Read needs a password; rather than send the user to the command line, offer to set one here
// through the same store. Declining, cancelling or a refused entry leaves none set.
void TfrmUpgrade::OfferPasswordSetting() {
    if (!prompts_.AskYesNo(QTr("TfrmUpgrade", "尚未设置上传密码，读取前必须先设置。现在设置吗？"),
                           {}, Prompts::Default::No))
        return;
    const auto first = prompts_.Password(QTr("TfrmUpgrade", "请设置上传密码："), QString(), u'*');
    if (!first)
        return;
    if (first->isEmpty()) {
        prompts_.Message(QTr("TfrmUpgrade", "密码不能为空，未设置上传密码。"));
        return;
    }
    if (const auto problem = PasswordInputProblem(first->toUtf8())) {
        prompts_.Message(QTr("TfrmUpgrade", "%1未设置上传密码。").arg(Q(problem->text)));
        return;
    }
    const auto second =
        prompts_.Password(QTr("TfrmUpgrade", "请再次输入上传密码："), QString(), u'*');
    if (!second)
        return;
    if (*second != *first) {
        prompts_.Message(QTr("TfrmUpgrade", "两次输入的密码不一致，未设置上传密码。"));
        return;
    }
    FlashPasswordStore().Set(*first); // a store that cannot be written is reported as an error
    justSetPassword_ = *first;
}

void TfrmUpgrade::onReadBackClicked() {
    Guarded(prompts_, [this] {
        if (!ConfirmStopRunning(ui_.readBackButton))
            return;
        justSetPassword_.reset();
        if (!FlashPasswordStore().IsSet()) {
            OfferPasswordSetting();
            if (!FlashPasswordStore().IsSet())
                return;
        }
        Run(engine().stopReadBack());
        const std::uint32_t address = StartAddress();
        const std::uint16_t blockSize = BlockSize();
        const std::uint32_t kb =
            iap::NumberFromText(ui_.programLengthList->currentText().toStdString());
        Run(engine().read(address, blockSize, kb, FlashPasswordStore().IsSet()));
    });
}

void TfrmUpgrade::onRestartClicked() {
    Guarded(prompts_, [this] {
        if (!ConfirmStopRunning(ui_.restartButton))
            return;
        Run(engine().restart(PortText().toStdString()));
    });
}

void TfrmUpgrade::onResetClicked() {
    Guarded(prompts_, [this] {
        if (!ConfirmStopRunning(ui_.resetButton))
            return;
        Run(engine().reset());
    });
}

void TfrmUpgrade::onProgressStepClicked() {
    auto *progressBar = ui_.progressBar;
    progressBar->show();
    progressBar->setValue(progressBar->value() + 5);
}

void TfrmUpgrade::showConnectionAndClock() {
    QPalette palette = ui_.connectionIndicator->palette();
    palette.setColor(QPalette::Window,
                     session_->portOpen() ? QColor(0, 255, 0) : QColor(255, 0, 0));
    ui_.connectionIndicator->setPalette(palette);
    const QLocale locale;
    const QDateTime now = QDateTime::currentDateTime();
    ui_.clockText->setText(locale.toString(now.date(), QLocale::ShortFormat) + u' ' +
                           locale.toString(now.time(), QLocale::LongFormat));
}

// A transfer repeats its frame without limit; after a while without progress the session says
// so once and the log names the block, so that nobody waits for it unknowingly.
void TfrmUpgrade::ReportStall(iap::IapEngine::Awaiting awaiting) {
    using Awaiting = iap::IapEngine::Awaiting;
    const iap::IapEngine &e = session_->engine();
    if (e.writeFinished() && e.verifyPending()) {
        // The write is done; what went unanswered is the verification's read-back. A block
        // request is repeated; the read-mode request is not, so the verification ends there.
        const QString text =
            awaiting == Awaiting::ReadBlock
                ? QTr("TfrmUpgrade",
                      ">>写入已完成，但校验读回时第 %1 块（共 %2 块）%3 秒没有读回，仍在请求...")
                      .arg(e.readRecord().currBlock)
                      .arg(e.readRecord().totalBlock)
                      .arg(kStallReportMs / 1000)
                : QTr("TfrmUpgrade",
                      ">>写入已完成，但校验读回时读模式请求 %1 秒没有应答，校验没有完成。")
                      .arg(kStallReportMs / 1000);
        log(iap::LogText::Line(text.toStdString()));
        return;
    }
    const bool writing = awaiting == Awaiting::WriteBlock;
    if (!writing && awaiting != Awaiting::ReadBlock)
        return; // a mode request the user may simply repeat
    const QString text =
        writing ? QTr("TfrmUpgrade", ">>第 %1 块（共 %2 块）%3 秒没有确认，仍在重发...")
                      .arg(e.writeRecord().currBlock)
                      .arg(e.writeRecord().totalBlock)
                      .arg(kStallReportMs / 1000)
                : QTr("TfrmUpgrade", ">>第 %1 块（共 %2 块）%3 秒没有读回，仍在请求...")
                      .arg(e.readRecord().currBlock)
                      .arg(e.readRecord().totalBlock)
                      .arg(kStallReportMs / 1000);
    log(iap::LogText::Line(text.toStdString()));
}

bool TfrmUpgrade::eventFilter(QObject *watched, QEvent *event) {
    if (watched == ui_.progressPanel &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeProgressBar();
    return QWidget::eventFilter(watched, event);
}

void TfrmUpgrade::placeProgressBar() {
    const QRect r = ui_.progressPanel->rect();
    ui_.progressBar->setGeometry(r.left(), r.top(), r.width() - 1, r.height());
}

// ---- Carrying out the engine's actions -----------------------------------------------------

bool TfrmUpgrade::Run(const iap::Actions &actions) {
    return session_->run(actions);
}

iap::IapEngine &TfrmUpgrade::engine() {
    return session_->engine();
}

void TfrmUpgrade::portError(const QString &text) {
    showConnectionAndClock();
    prompts_.ErrorReport(text);
}

void TfrmUpgrade::portLost(const QString &reason) {
    log(iap::LogText::Line((U(">>") + reason).toStdString()));
    showConnectionAndClock();
}

void TfrmUpgrade::handlerFailed(const QString &text, bool inTimer) {
    // A timer handler's error only stops its timer (the session did); others are shown.
    if (!inTimer)
        prompts_.ErrorReport(text);
}

void TfrmUpgrade::portClosed(const QString &) {
    showConnectionAndClock();
}

void TfrmUpgrade::log(const iap::LogText &text) {
    auto *logView = ui_.logView;
    QTextCursor cursor(logView->document());
    cursor.movePosition(QTextCursor::End);
    if (text.placement == iap::LogText::Placement::NewLine) {
        if (logHasLine_)
            cursor.insertBlock();
        logHasLine_ = true;
    }
    // A failure stands out from the green progress lines; other text keeps the log's colours.
    QTextCharFormat format;
    if (text.error) {
        format.setForeground(ErrorLogColour());
        format.setFontWeight(QFont::Bold);
    }
    cursor.insertText(Q(text.text), format);
    logHasLine_ = true;
    logView->verticalScrollBar()->setValue(logView->verticalScrollBar()->maximum());
}

void TfrmUpgrade::showMessage(const QString &text) {
    prompts_.Message(text);
}

// A read-back takes minutes: a name the user declines to replace, or a file that cannot be
// written, brings the dialog back rather than dropping the image; only cancelling drops it.
std::optional<std::string> TfrmUpgrade::askPassword() {
    // Just set through the offer: the gate takes it without asking a third time.
    if (justSetPassword_) {
        std::string given = justSetPassword_->toStdString();
        justSetPassword_->fill(QChar(u'\0'));
        justSetPassword_.reset();
        return given;
    }
    const auto entered = prompts_.Password(QTr("TfrmUpgrade", "请输入上传密码："), QString(), u'*');
    if (!entered)
        return std::nullopt;
    return entered->toStdString();
}

void TfrmUpgrade::saveReadBack(const iap::Bytes &image) {
    // The log says where the image went only once it is written, or that it was not saved.
    for (;;) {
        const QString chosen = prompts_.SaveFileName(BinFileDialog("dlgSave1", true));
        if (chosen.isEmpty()) {
            log(iap::LogText::Line(QTr("TfrmUpgrade", ">>读回的数据没有保存（已取消保存）。")
                                       .toStdString())); // the image is discarded
            return;
        }
        RememberFolder(chosen);
        const QString file = Q(iap::WithBinExtension(chosen.toStdString()));
        // The dialog asked about the name typed; ".bin" added makes it another file.
        if (file != chosen && QFileInfo::exists(file) &&
            !prompts_.AskYesNo(QTr("TfrmUpgrade", "%1 已存在。要替换它吗？").arg(file), {},
                               Prompts::Default::No))
            continue;
        try {
            SaveFileBytes(image, file);
            log(iap::LogText::Line(QTr("TfrmUpgrade", ">>数据上传成功,已保存到 %1（%2 字节）。")
                                       .arg(QDir::toNativeSeparators(file))
                                       .arg(image.size())
                                       .toStdString()));
            return;
        } catch (const Failure &e) {
            log(iap::LogText::ErrorLine(
                (QTr("TfrmUpgrade", ">>保存失败：") + Q(e.problem().text)).toStdString()));
            ShowProblem(prompts_, e.problem());
        }
    }
}

// The log has the line in its error style too; a box makes sure nobody takes the module for
// one that holds the image.
void TfrmUpgrade::writeVerified(const iap::WriteVerified &result) {
    if (!result.equal)
        prompts_.ErrorReport(Q(result.text));
}

// The log has the reason too; a box makes sure nobody looks for a file that was not saved.
void TfrmUpgrade::readBackFailed(const QString &reason) {
    prompts_.Message(reason);
}

void TfrmUpgrade::setProgressRange(int minimum, int maximum) {
    ui_.progressBar->setRange(minimum, maximum);
}

void TfrmUpgrade::setProgressPosition(int position) {
    ui_.progressBar->setValue(position);
}

void TfrmUpgrade::showProgress(bool visible) {
    ui_.progressBar->setVisible(visible);
}

void TfrmUpgrade::selectBlockSize(std::uint16_t blockSize) {
    auto *list = ui_.blockSizeList;
    list->setCurrentIndex(list->findText(QString::number(blockSize)));
}

} // namespace tolvane::upgrade
