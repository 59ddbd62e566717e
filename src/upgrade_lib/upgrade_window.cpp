#include "upgrade_window.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <stdexcept>

#include "iap/iap_engine.h"
#include "iap/iap_options.h"
#include "platform/file_version.h"
#include "platform/flash_password.h"
#include "platform/serial_line_check.h"
#include "platform/serial_port.h"
#include "platform/serial_port_list.h"
#include "upgrade_lib/upgrade_window_ui.h"

namespace tolvane::upgrade {

namespace {

QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

QString Q(const std::string &s) {
    return QString::fromStdString(s);
}

const char *const kActionButtons[] = {"btnRestart", "btnUpload", "btnDownload", "btnReset", "btn1"};

// LoadFileBytes: the whole file; an error names the file and the reason.
iap::Bytes LoadFileBytes(const std::string &fileName) {
    QFile file(Q(fileName));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            U("无法读取文件 %1：%2").arg(file.fileName(), file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(
            U("无法读取文件 %1：%2").arg(file.fileName(), file.errorString()).toStdString());
    return iap::Bytes(bytes.begin(), bytes.end());
}

// SaveFileBytes: creates or replaces the file with the whole image.
void SaveFileBytes(const iap::Bytes &image, const QString &fileName) {
    QFile file(fileName);
    const auto size = static_cast<qint64>(image.size());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(image.data()), size) != size || !file.flush())
        throw std::runtime_error(
            U("无法写入文件 %1：%2").arg(fileName, file.errorString()).toStdString());
}

} // namespace

template <typename T> T *TfrmUpgrade::Widget(const char *name) const {
    T *w = findChild<T *>(QString::fromLatin1(name));
    Q_ASSERT_X(w, "TfrmUpgrade::Widget", name);
    return w;
}

TfrmUpgrade::TfrmUpgrade(QWidget *parent) : QWidget(parent), prompts_(this) {
    setObjectName(U("frmUpgrade"));
    BuildUpgradeWindowUi(this);
    resize(779, 615);

    cm1_ = new SerialPort(this);
    cm1_->setObjectName(U("cm1"));
    tmr4_ = new QTimer(this);
    tmr4_->setObjectName(U("tmr4"));
    tmr4_->setInterval(300);
    tmrIAP_WR_ = new QTimer(this);
    tmrIAP_WR_->setObjectName(U("tmrIAP_WR"));
    tmrIAP_RD_ = new QTimer(this);
    tmrIAP_RD_->setObjectName(U("tmrIAP_RD"));
    for (QTimer *t : {tmrIAP_WR_, tmrIAP_RD_})
        t->setTimerType(Qt::PreciseTimer);

    iap::EngineHooks hooks;
    hooks.loadImage = LoadFileBytes;
    hooks.passwordIsSet = [] { return FlashPasswordStore().IsSet(); };
    hooks.askPassword = [this]() -> std::optional<std::string> {
        const auto entered = prompts_.PasswordQuery(U("请输入上传密码："), QString(), u'*');
        if (!entered)
            return std::nullopt;
        return entered->toStdString();
    };
    hooks.verifyPassword = [this](const std::string &password) {
        try {
            return FlashPasswordStore().Matches(Q(password));
        } catch (const PasswordStoreError &e) {
            prompts_.ErrorReport(QString::fromUtf8(e.what())); // a damaged setting
            return false;
        }
    };
    hooks.openPort = [this](const std::string &portName, std::uint32_t baud) {
        return reopenPort(portName, baud);
    };
    hooks.portIsOpen = [this] { return cm1_->isOpen(); };
    engine_ = std::make_unique<iap::IapEngine>(std::move(hooks));
    tmrIAP_WR_->setInterval(engine_->timer(iap::TimerId::Write).intervalMs);
    tmrIAP_RD_->setInterval(engine_->timer(iap::TimerId::Read).intervalMs);

    ConnectHandlers();
    FormCreate();
}

TfrmUpgrade::~TfrmUpgrade() {
    // The timers and the port go with the window; stop them first so that nothing of the
    // engine runs while it is taken down.
    tmr4_->stop();
    tmrIAP_WR_->stop();
    tmrIAP_RD_->stop();
    cm1_->disconnect(this);
    cm1_->Close();
}

void TfrmUpgrade::ConnectHandlers() {
    auto click = [this](const char *name, void (TfrmUpgrade::*handler)()) {
        connect(Widget<QPushButton>(name), &QPushButton::clicked, this, handler);
    };
    click("btnConnect", &TfrmUpgrade::btnConnectClick);
    click("btnDisconn", &TfrmUpgrade::btnDisconnClick);
    click("btn18", &TfrmUpgrade::btn18Click);
    click("btnUpload", &TfrmUpgrade::btnUploadClick);
    click("btnDownload", &TfrmUpgrade::btnDownloadClick);
    click("btn1", &TfrmUpgrade::btn1Click);
    click("btnRestart", &TfrmUpgrade::btnRestartClick);
    click("btnReset", &TfrmUpgrade::btnResetClick);
    click("btn19", &TfrmUpgrade::btn19Click);
    // Qt's list has no close-up event; choosing an entry (the same one included) closes it.
    connect(Widget<QComboBox>("cbbBlock_Size"), &QComboBox::activated, this,
            &TfrmUpgrade::cbbBlock_SizeCloseUp);
    connect(tmr4_, &QTimer::timeout, this, &TfrmUpgrade::tmr4Timer);
    connect(tmrIAP_WR_, &QTimer::timeout, this, [this] {
        GuardTimer(tmrIAP_WR_, [this] { Run(engine_->tick(iap::TimerId::Write)); });
    });
    connect(tmrIAP_RD_, &QTimer::timeout, this,
            [this] { GuardTimer(tmrIAP_RD_, [this] { Run(engine_->tick(iap::TimerId::Read)); }); });
    connect(cm1_, &SerialPort::chunkReceived, this, [this](const QByteArray &chunk) {
        Guard([&] {
            Run(engine_->onChunk(reinterpret_cast<const std::uint8_t *>(chunk.constData()),
                                 static_cast<std::size_t>(chunk.size())));
        });
    });
    // A loaded machine may take a reply in one read with the text before it; the reply is
    // then cut off the end, or the receiver would see neither and the transfer would stall.
    cm1_->setReplyAtEnd([this](const QByteArray &pending) -> qsizetype {
        return static_cast<qsizetype>(
            engine_->completeReplyAtEnd(reinterpret_cast<const std::uint8_t *>(pending.constData()),
                                        static_cast<std::size_t>(pending.size())));
    });
    connect(cm1_, &SerialPort::portLost, this, [this](const QString &reason) {
        log(iap::LogText::Line((U(">>") + reason).toStdString()));
        tmr4Timer();
    });
}

// ---- Start-up ------------------------------------------------------------------------------

void TfrmUpgrade::FormCreate() {
    caption_ = U("Vz-Upgrade ") + Q(OwnFileVersionText());
    setWindowTitle(caption_);
    prompts_.setCaption(caption_);
    Qiv_Cls_Form();
    // pb1 lives in status panel 1, placed over it whenever the panel changes.
    auto *panel1 = Widget<QWidget>("stat1_panel1");
    auto *pb1 = Widget<QProgressBar>("pb1");
    pb1->setParent(panel1);
    pb1->hide();
    panel1->installEventFilter(this);
    Widget<QLabel>("stat1_panel0")->setText(U("Vz Upgrade"));
    tmr4_->start();
}

void TfrmUpgrade::Qiv_Cls_Form() {
    Widget<QLineEdit>("edtBinfile")->clear();
}

void TfrmUpgrade::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        FormShow();
    }
}

void TfrmUpgrade::FormShow() {
    auto *mmo1 = Widget<QPlainTextEdit>("mmo1");
    mmo1->clear();
    logHasLine_ = false;
    QFont font = mmo1->font();
    font.setPixelSize(16);
    mmo1->setFont(font);
    QPalette palette = mmo1->palette();
    palette.setColor(QPalette::Base, QColor(0, 0, 0));
    palette.setColor(QPalette::Text, QColor(0, 255, 0));
    mmo1->setPalette(palette);

    auto *ports = Widget<QComboBox>("cbbPort1");
    FillSerialPortList(ports);
    if (ports->count() > 0)
        ports->setCurrentIndex(0);
    Widget<QComboBox>("cbbBlock_Size")->setCurrentIndex(3);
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

void TfrmUpgrade::Guard(const std::function<void()> &handler) {
    try {
        handler();
    } catch (const std::exception &e) {
        prompts_.ErrorReport(QString::fromUtf8(e.what()));
    }
}

void TfrmUpgrade::GuardTimer(QTimer *timer, const std::function<void()> &handler) {
    try {
        handler();
    } catch (const std::exception &) {
        timer->stop();
    }
}

QString TfrmUpgrade::PortText() const {
    return Widget<QComboBox>("cbbPort1")->currentText().trimmed();
}

std::optional<std::uint16_t> TfrmUpgrade::ChosenBlockSize() const {
    if (Widget<QComboBox>("cbbBlock_Size")->currentIndex() < 0)
        return std::nullopt;
    return BlockSize();
}

std::uint16_t TfrmUpgrade::BlockSize() const {
    return static_cast<std::uint16_t>(
        iap::NumberFromText(Widget<QComboBox>("cbbBlock_Size")->currentText().toStdString()));
}

std::uint32_t TfrmUpgrade::StartAddress() const {
    return iap::StartAddressFromText(
        Widget<QComboBox>("cbbMemoryAddress")->currentText().toStdString());
}

void TfrmUpgrade::SetActionButtonsEnabled(bool enabled) {
    for (const char *name : kActionButtons)
        Widget<QPushButton>(name)->setEnabled(enabled);
}

void TfrmUpgrade::btnConnectClick() {
    Guard([this] {
        const QString port = PortText();
        if (port.isEmpty())
            return;
        // A port that could not be opened has been reported and changes nothing.
        if (!Run(engine_->connect(port.toStdString(), ChosenBlockSize())) || !cm1_->isOpen())
            return;
        SetActionButtonsEnabled(true);
        tmr4Timer();
    });
}

void TfrmUpgrade::btnDisconnClick() {
    Guard([this] {
        Run(engine_->disconnect());
        SetActionButtonsEnabled(false);
        tmr4Timer();
    });
}

void TfrmUpgrade::btn18Click() {
    Guard([this] {
        const QString file = prompts_.OpenBinFile(QCoreApplication::applicationDirPath());
        if (!file.isEmpty())
            Widget<QLineEdit>("edtBinfile")->setText(file);
    });
}

void TfrmUpgrade::cbbBlock_SizeCloseUp() {
    Guard([this] { Run(engine_->applyReadPacing(ChosenBlockSize())); });
}

void TfrmUpgrade::btnDownloadClick() {
    Guard([this] {
        const std::string file = Widget<QLineEdit>("edtBinfile")->text().toStdString();
        Run(engine_->writeApp(file, StartAddress(), BlockSize()));
    });
}

void TfrmUpgrade::btn1Click() {
    Guard([this] {
        const std::string file = Widget<QLineEdit>("edtBinfile")->text().toStdString();
        Run(engine_->writeBootloader(PortText().toStdString(), file, StartAddress()));
    });
}

void TfrmUpgrade::btnUploadClick() {
    Guard([this] {
        const std::uint32_t address = StartAddress();
        const std::uint16_t blockSize = BlockSize();
        const std::uint32_t kb =
            iap::NumberFromText(Widget<QComboBox>("cbbMemorySize")->currentText().toStdString());
        Run(engine_->read(address, blockSize, kb));
    });
}

void TfrmUpgrade::btnRestartClick() {
    Guard([this] { Run(engine_->restart(PortText().toStdString())); });
}

void TfrmUpgrade::btnResetClick() {
    Guard([this] { Run(engine_->reset()); });
}

void TfrmUpgrade::btn19Click() {
    auto *pb1 = Widget<QProgressBar>("pb1");
    pb1->show();
    pb1->setValue(pb1->value() + 5);
}

void TfrmUpgrade::tmr4Timer() {
    QPalette palette = Widget<QWidget>("shp7")->palette();
    palette.setColor(QPalette::Window, cm1_->isOpen() ? QColor(0, 255, 0) : QColor(255, 0, 0));
    Widget<QWidget>("shp7")->setPalette(palette);
    const QLocale locale;
    const QDateTime now = QDateTime::currentDateTime();
    Widget<QLabel>("stat1_panel2")
        ->setText(locale.toString(now.date(), QLocale::ShortFormat) + u' ' +
                  locale.toString(now.time(), QLocale::LongFormat));
}

bool TfrmUpgrade::eventFilter(QObject *watched, QEvent *event) {
    if (watched->objectName() == QLatin1String("stat1_panel1") &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        stat1DrawPanel();
    return QWidget::eventFilter(watched, event);
}

void TfrmUpgrade::stat1DrawPanel() {
    const QRect r = Widget<QWidget>("stat1_panel1")->rect();
    Widget<QProgressBar>("pb1")->setGeometry(r.left(), r.top(), r.width() - 1, r.height());
}

// ---- Carrying out the engine's actions -----------------------------------------------------

QTimer *TfrmUpgrade::Timer(iap::TimerId id) const {
    return id == iap::TimerId::Write ? tmrIAP_WR_ : tmrIAP_RD_;
}

bool TfrmUpgrade::Run(const iap::Actions &actions) {
    const bool done = iap::Perform(actions, *this);
    // A stopped timer shows the interval it will run at, as the engine holds it.
    for (const iap::TimerId id : {iap::TimerId::Write, iap::TimerId::Read}) {
        QTimer *t = Timer(id);
        const int interval = engine_->timer(id).intervalMs;
        if (!t->isActive() && t->interval() != interval)
            t->setInterval(interval);
    }
    return done;
}

void TfrmUpgrade::send(const iap::Bytes &frame) {
    cm1_->Write(QByteArray(reinterpret_cast<const char *>(frame.data()),
                           static_cast<qsizetype>(frame.size())));
}

bool TfrmUpgrade::reopenPort(const std::string &portName, std::uint32_t baud) {
    // Frames must not go to a console, a file or a folder typed into the port box.
    if (const auto why = NotASerialLine(Q(portName))) {
        cm1_->Close();
        tmr4Timer();
        prompts_.ErrorReport(*why);
        return false;
    }
    try {
        cm1_->Open(Q(portName), static_cast<qint32>(baud));
    } catch (const SerialPortError &e) {
        tmr4Timer();
        prompts_.ErrorReport(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

void TfrmUpgrade::closePort() {
    cm1_->Close();
}

void TfrmUpgrade::wait(int milliseconds) {
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void TfrmUpgrade::log(const iap::LogText &text) {
    auto *mmo1 = Widget<QPlainTextEdit>("mmo1");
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

void TfrmUpgrade::showMessage(const std::string &text) {
    prompts_.Message(Q(text));
}

void TfrmUpgrade::setTimer(iap::TimerId timer, bool enabled, int intervalMs) {
    QTimer *t = Timer(timer);
    if (enabled)
        t->start(intervalMs);
    else
        t->stop();
}

void TfrmUpgrade::saveReadBack(const iap::Bytes &image) {
    const QString chosen = prompts_.SaveBinFile();
    if (chosen.isEmpty())
        return; // cancelled: the image is discarded
    const QString file = Q(iap::WithBinExtension(chosen.toStdString()));
    try {
        SaveFileBytes(image, file);
    } catch (const std::exception &e) {
        prompts_.ErrorReport(QString::fromUtf8(e.what()));
    }
}

void TfrmUpgrade::setProgressRange(int minimum, int maximum) {
    Widget<QProgressBar>("pb1")->setRange(minimum, maximum);
}

void TfrmUpgrade::setProgressPosition(int position) {
    Widget<QProgressBar>("pb1")->setValue(position);
}

void TfrmUpgrade::showProgress(bool visible) {
    Widget<QProgressBar>("pb1")->setVisible(visible);
}

void TfrmUpgrade::selectBlockSize(std::uint16_t blockSize) {
    auto *list = Widget<QComboBox>("cbbBlock_Size");
    list->setCurrentIndex(list->findText(QString::number(blockSize)));
}

} // namespace tolvane::upgrade
