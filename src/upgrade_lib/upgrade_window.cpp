#include "upgrade_window.h"

#include <QCheckBox>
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

namespace tolvane::upgrade {

namespace {

QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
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
        throw Failure(
            ProblemKind::FileFailed,
            U("无法读取文件 %1：%2").arg(file.fileName(), file.errorString()).toStdString());
    // One byte beyond the limit tells a file that grew since it was checked.
    const QByteArray bytes = file.read(qint64{iap::kMaxImageKb} * 1024 + 1);
    if (file.error() != QFileDevice::NoError)
        throw Failure(
            ProblemKind::FileFailed,
            U("无法读取文件 %1：%2").arg(file.fileName(), file.errorString()).toStdString());
    refuseIfTooLarge(bytes.size());
    return iap::Bytes(bytes.begin(), bytes.end());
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

    tmr4_ = new QTimer(this);
    tmr4_->setObjectName(U("tmr4"));
    tmr4_->setInterval(300);

    iap::EngineHooks hooks;
    hooks.loadImage = [this](const std::string &fileName) {
        return LoadFileBytes(fileName, session_->engine().bootloaderWriteFlag());
    };
    hooks.passwordIsSet = [] { return FlashPasswordStore().IsSet(); };
    hooks.askPassword = [this]() -> std::optional<std::string> {
        // Just set through the offer: the gate takes it without asking a third time.
        if (justSetPassword_) {
            std::string given = justSetPassword_->toStdString();
            justSetPassword_->fill(QChar(u'\0'));
            justSetPassword_.reset();
            return given;
        }
        const auto entered = prompts_.Password(U("请输入上传密码："), QString(), u'*');
        if (!entered)
            return std::nullopt;
        return entered->toStdString();
    };
    hooks.verifyPassword = [this](const std::string &password) {
        try {
            return FlashPasswordStore().Matches(Q(password));
        } catch (const Failure &e) {
            ShowProblem(prompts_, e.problem()); // a damaged setting
            return false;
        }
    };
    session_ = new FirmwareSession(*this, std::move(hooks), {}, this);
    session_->setStallTimeout(static_cast<int>(kStallReportMs));
    connect(session_, &FirmwareSession::stalled, this, &TfrmUpgrade::ReportStall);

    ConnectHandlers();
    FormCreate();
}

TfrmUpgrade::~TfrmUpgrade() {
    tmr4_->stop();
    // The session (port, timers, engine) goes before the widgets it reports to.
    delete session_;
    session_ = nullptr;
}

void TfrmUpgrade::ConnectHandlers() {
    auto click = [this](QPushButton *button, void (TfrmUpgrade::*handler)()) {
        connect(button, &QPushButton::clicked, this, handler);
    };
    click(ui_.btnConnect, &TfrmUpgrade::btnConnectClick);
    click(ui_.btnDisconn, &TfrmUpgrade::btnDisconnClick);
    click(ui_.btn18, &TfrmUpgrade::btn18Click);
    click(ui_.btnUpload, &TfrmUpgrade::btnUploadClick);
    click(ui_.btnDownload, &TfrmUpgrade::btnDownloadClick);
    click(ui_.btn1, &TfrmUpgrade::btn1Click);
    click(ui_.btnRestart, &TfrmUpgrade::btnRestartClick);
    click(ui_.btnReset, &TfrmUpgrade::btnResetClick);
    click(ui_.btn19, &TfrmUpgrade::btn19Click);
    // The pacing follows the user closing the list, not the wheel or code changing the entry.
    ui_.cbbBlock_Size->setOnCloseUp([this] { cbbBlock_SizeCloseUp(); });
    connect(tmr4_, &QTimer::timeout, this, &TfrmUpgrade::tmr4Timer);
}

// ---- Start-up ------------------------------------------------------------------------------

void TfrmUpgrade::FormCreate() {
    caption_ = U("Vz-Upgrade ") + Q(OwnFileVersionText());
    setWindowTitle(caption_);
    prompts_.setCaption(caption_);
    Qiv_Cls_Form();
    // pb1 lives in status panel 1, placed over it whenever the panel changes.
    auto *panel1 = ui_.stat1_panel1;
    auto *pb1 = ui_.pb1;
    pb1->setParent(panel1);
    pb1->hide();
    panel1->installEventFilter(this);
    ui_.stat1_panel0->setText(U("Vz Upgrade"));
    tmr4_->start();
}

void TfrmUpgrade::Qiv_Cls_Form() {
    ui_.edtBinfile->clear();
}

void TfrmUpgrade::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        FormShow();
    }
}

void TfrmUpgrade::FormShow() {
    auto *mmo1 = ui_.mmo1;
    mmo1->clear();
    logHasLine_ = false;
    QFont font = mmo1->font();
    font.setPixelSize(16);
    mmo1->setFont(font);
    QPalette palette = mmo1->palette();
    palette.setColor(QPalette::Base, QColor(0, 0, 0));
    palette.setColor(QPalette::Text, QColor(0, 255, 0));
    mmo1->setPalette(palette);

    auto *ports = ui_.cbbPort1;
    FillSerialPortList(ports);
    if (ports->count() > 0)
        ports->setCurrentIndex(0);
    ui_.cbbBlock_Size->setCurrentIndex(3);
    if (!carriedLog_.isEmpty())
        takeOver({carriedLog_, ui_.edtBinfile->text()});
}

TfrmUpgrade::CarriedWork TfrmUpgrade::carriedWork() const {
    return {ui_.mmo1->toPlainText(), ui_.edtBinfile->text()};
}

void TfrmUpgrade::takeOver(const CarriedWork &work) {
    ui_.edtBinfile->setText(work.firmwareFile);
    if (!shownOnce_) {
        carriedLog_ = work.log;
        return;
    }
    carriedLog_.clear();
    auto *mmo1 = ui_.mmo1;
    mmo1->setPlainText(work.log);
    logHasLine_ = !work.log.isEmpty();
    mmo1->moveCursor(QTextCursor::End);
    mmo1->verticalScrollBar()->setValue(mmo1->verticalScrollBar()->maximum());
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
    return ui_.cbbPort1->currentText().trimmed();
}

std::optional<std::uint16_t> TfrmUpgrade::ChosenBlockSize() const {
    if (ui_.cbbBlock_Size->currentIndex() < 0)
        return std::nullopt;
    return BlockSize();
}

std::uint16_t TfrmUpgrade::BlockSize() const {
    return static_cast<std::uint16_t>(
        iap::NumberFromText(ui_.cbbBlock_Size->currentText().toStdString()));
}

std::uint32_t TfrmUpgrade::StartAddress() const {
    return iap::StartAddressFromText(ui_.cbbMemoryAddress->currentText().toStdString());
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
    if (session_->timer(iap::TimerId::Read)->isActive() &&
        e.readRecord().status == iap::ReadStatus::Reading)
        return Running::ReadBack;
    return Running::Nothing;
}

// A click meant for after the transfer (or a second one on the same button) would leave a
// half-written program on the module or throw away minutes of reading.
bool TfrmUpgrade::ConfirmStopRunning(const QPushButton *action) {
    const iap::IapEngine &e = session_->engine();
    QString question;
    switch (RunningTransfer()) {
    case Running::Nothing:
        return true;
    case Running::Write:
        question = U("正在写入固件（已写入 %1 块，共 %2 块）。%3 将中断写入，模块上的程序会不完整。"
                     "要中断吗？")
                       .arg(e.writeRecord().currBlock)
                       .arg(e.writeRecord().totalBlock);
        break;
    case Running::BootloaderWrite:
        question = U("正在写入引导程序（已写入 %1 块，共 %2 块）。%3 将中断写入，模块上的引导程序"
                     "会不完整。要中断吗？")
                       .arg(e.writeRecord().currBlock)
                       .arg(e.writeRecord().totalBlock);
        break;
    case Running::ReadBack:
        question = U("正在读取固件（已读取 %1 块，共 %2 块）。%3 将中断读取，已读取的数据会丢失。"
                     "要中断吗？")
                       .arg(e.readRecord().currBlock)
                       .arg(e.readRecord().totalBlock);
        break;
    }
    return prompts_.AskYesNo(question.arg(action->text()), {}, Prompts::Default::No);
}

void TfrmUpgrade::btnConnectClick() {
    Guarded(prompts_, [this] {
        const QString port = PortText();
        if (port.isEmpty())
            return;
        // A port that could not be opened has been reported and changes nothing.
        if (!Run(engine().connect(port.toStdString(), ChosenBlockSize())) || !session_->portOpen())
            return;
        SetActionButtonsEnabled(true);
        tmr4Timer();
    });
}

void TfrmUpgrade::btnDisconnClick() {
    Guarded(prompts_, [this] {
        if (!ConfirmStopRunning(ui_.btnDisconn))
            return;
        Run(engine().disconnect());
        SetActionButtonsEnabled(false);
        tmr4Timer();
    });
}

void TfrmUpgrade::btn18Click() {
    Guarded(prompts_, [this] {
        const QString file = prompts_.OpenFileName(BinFileDialog("dlgOpen1", false));
        if (file.isEmpty())
            return;
        RememberFolder(file);
        ui_.edtBinfile->setText(file);
    });
}

void TfrmUpgrade::cbbBlock_SizeCloseUp() {
    Guarded(prompts_, [this] { Run(engine().applyReadPacing(ChosenBlockSize())); });
}

void TfrmUpgrade::btnDownloadClick() {
    Guarded(prompts_, [this] {
        if (!ConfirmStopRunning(ui_.btnDownload))
            return;
        const std::string file = ui_.edtBinfile->text().toStdString();
        Run(engine().writeApp(file, StartAddress(), BlockSize(),
                              ui_.chkVerifyAfterWrite->isChecked()));
    });
}

void TfrmUpgrade::btn1Click() {
    Guarded(prompts_, [this] {
        if (!ConfirmStopRunning(ui_.btn1))
            return;
        const std::string file = ui_.edtBinfile->text().toStdString();
        Run(engine().writeBootloader(PortText().toStdString(), file, StartAddress()));
    });
}

// Read needs a password; rather than send the user to the command line, offer to set one here
// through the same store. Declining, cancelling or a refused entry leaves none set.
void TfrmUpgrade::OfferPasswordSetting() {
    if (!prompts_.AskYesNo(U("尚未设置上传密码，读取前必须先设置。现在设置吗？"), {},
                           Prompts::Default::No))
        return;
    const auto first = prompts_.Password(U("请设置上传密码："), QString(), u'*');
    if (!first)
        return;
    if (first->isEmpty()) {
        prompts_.Message(U("密码不能为空，未设置上传密码。"));
        return;
    }
    if (const auto problem = PasswordInputProblem(first->toUtf8())) {
        prompts_.Message(U("%1未设置上传密码。").arg(Q(problem->text)));
        return;
    }
    const auto second = prompts_.Password(U("请再次输入上传密码："), QString(), u'*');
    if (!second)
        return;
    if (*second != *first) {
        prompts_.Message(U("两次输入的密码不一致，未设置上传密码。"));
        return;
    }
    FlashPasswordStore().Set(*first); // a store that cannot be written is reported as an error
    justSetPassword_ = *first;
}

void TfrmUpgrade::btnUploadClick() {
    Guarded(prompts_, [this] {
        if (!ConfirmStopRunning(ui_.btnUpload))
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
            iap::NumberFromText(ui_.cbbMemorySize->currentText().toStdString());
        Run(engine().read(address, blockSize, kb));
    });
}

void TfrmUpgrade::btnRestartClick() {
    Guarded(prompts_, [this] {
        if (!ConfirmStopRunning(ui_.btnRestart))
            return;
        Run(engine().restart(PortText().toStdString()));
    });
}

void TfrmUpgrade::btnResetClick() {
    Guarded(prompts_, [this] {
        if (!ConfirmStopRunning(ui_.btnReset))
            return;
        Run(engine().reset());
    });
}

void TfrmUpgrade::btn19Click() {
    auto *pb1 = ui_.pb1;
    pb1->show();
    pb1->setValue(pb1->value() + 5);
}

void TfrmUpgrade::tmr4Timer() {
    QPalette palette = ui_.shp7->palette();
    palette.setColor(QPalette::Window,
                     session_->portOpen() ? QColor(0, 255, 0) : QColor(255, 0, 0));
    ui_.shp7->setPalette(palette);
    const QLocale locale;
    const QDateTime now = QDateTime::currentDateTime();
    ui_.stat1_panel2->setText(locale.toString(now.date(), QLocale::ShortFormat) + u' ' +
                              locale.toString(now.time(), QLocale::LongFormat));
}

// A transfer repeats its frame without limit; after a while without progress the session says
// so once and the log names the block, so that nobody waits for it unknowingly.
void TfrmUpgrade::ReportStall(iap::IapEngine::Awaiting awaiting) {
    using Awaiting = iap::IapEngine::Awaiting;
    const iap::IapEngine &e = session_->engine();
    const bool writing = awaiting == Awaiting::WriteBlock;
    if (!writing && awaiting != Awaiting::ReadBlock)
        return; // a mode request the user may simply repeat
    const QString text = writing ? U(">>第 %1 块（共 %2 块）%3 秒没有确认，仍在重发...")
                                       .arg(e.writeRecord().currBlock)
                                       .arg(e.writeRecord().totalBlock)
                                       .arg(kStallReportMs / 1000)
                                 : U(">>第 %1 块（共 %2 块）%3 秒没有读回，仍在请求...")
                                       .arg(e.readRecord().currBlock)
                                       .arg(e.readRecord().totalBlock)
                                       .arg(kStallReportMs / 1000);
    log(iap::LogText::Line(text.toStdString()));
}

bool TfrmUpgrade::eventFilter(QObject *watched, QEvent *event) {
    if (watched->objectName() == QLatin1String("stat1_panel1") &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        stat1DrawPanel();
    return QWidget::eventFilter(watched, event);
}

void TfrmUpgrade::stat1DrawPanel() {
    const QRect r = ui_.stat1_panel1->rect();
    ui_.pb1->setGeometry(r.left(), r.top(), r.width() - 1, r.height());
}

// ---- Carrying out the engine's actions -----------------------------------------------------

bool TfrmUpgrade::Run(const iap::Actions &actions) {
    return session_->run(actions);
}

iap::IapEngine &TfrmUpgrade::engine() {
    return session_->engine();
}

void TfrmUpgrade::portError(const QString &text) {
    tmr4Timer();
    prompts_.ErrorReport(text);
}

void TfrmUpgrade::portLost(const QString &reason) {
    log(iap::LogText::Line((U(">>") + reason).toStdString()));
    tmr4Timer();
}

void TfrmUpgrade::handlerFailed(const QString &text, bool inTimer) {
    // A timer handler's error only stops its timer (the session did); others are shown.
    if (!inTimer)
        prompts_.ErrorReport(text);
}

void TfrmUpgrade::portClosed(const QString &) {
    tmr4Timer();
}

void TfrmUpgrade::log(const iap::LogText &text) {
    auto *mmo1 = ui_.mmo1;
    QTextCursor cursor(mmo1->document());
    cursor.movePosition(QTextCursor::End);
    if (text.placement == iap::LogText::Placement::NewLine) {
        if (logHasLine_)
            cursor.insertBlock();
        logHasLine_ = true;
    }
    cursor.insertText(Q(text.text));
    logHasLine_ = true;
    mmo1->verticalScrollBar()->setValue(mmo1->verticalScrollBar()->maximum());
}

void TfrmUpgrade::showMessage(const QString &text) {
    prompts_.Message(text);
}

// A read-back takes minutes: a name the user declines to replace, or a file that cannot be
// written, brings the dialog back rather than dropping the image; only cancelling drops it.
void TfrmUpgrade::saveReadBack(const iap::Bytes &image) {
    for (;;) {
        const QString chosen = prompts_.SaveFileName(BinFileDialog("dlgSave1", true));
        if (chosen.isEmpty())
            return; // cancelled: the image is discarded
        RememberFolder(chosen);
        const QString file = Q(iap::WithBinExtension(chosen.toStdString()));
        // The dialog asked about the name typed; ".bin" added makes it another file.
        if (file != chosen && QFileInfo::exists(file) &&
            !prompts_.AskYesNo(U("%1 已存在。要替换它吗？").arg(file), {}, Prompts::Default::No))
            continue;
        try {
            SaveFileBytes(image, file);
            return;
        } catch (const Failure &e) {
            ShowProblem(prompts_, e.problem());
        }
    }
}

// The log has the reason too; a box makes sure nobody looks for a file that was not saved.
void TfrmUpgrade::readBackFailed(const QString &reason) {
    prompts_.Message(reason);
}

void TfrmUpgrade::setProgressRange(int minimum, int maximum) {
    ui_.pb1->setRange(minimum, maximum);
}

void TfrmUpgrade::setProgressPosition(int position) {
    ui_.pb1->setValue(position);
}

void TfrmUpgrade::showProgress(bool visible) {
    ui_.pb1->setVisible(visible);
}

void TfrmUpgrade::selectBlockSize(std::uint16_t blockSize) {
    auto *list = ui_.cbbBlock_Size;
    list->setCurrentIndex(list->findText(QString::number(blockSize)));
}

} // namespace tolvane::upgrade
