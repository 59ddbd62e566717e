#include "main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>

#include "app/language_menu.h"
#include "app/command_page.h"
#include "app/identity_change.h"
#include "prompts/guarded.h"
#include "app/main_window_ui.h"
#include "app/numeric_key_filter.h"
#include "app/search_flags_view.h"
#include "prompts/qt_prompts.h"
#include "app/table_transfer_controller.h"
#include "app/terminal_drawing.h"
#include "app/unfit_questions.h"
#include "app/upgrade_host.h"
#include "paramfile/input_file_check.h"
#include "paramfile/parameter_file.h"
#include "platform/file_version.h"
#include "platform/help_location.h"
#include "platform/local_addresses.h"
#include "settings/parameter_view.h"
#include "platform/language.h"

namespace tolvane {

namespace {

QString Q(const std::string &s) {
    return QString::fromStdString(s);
}

constexpr int kWindowWidth = 1170;

// Centred on the available area, then moved back into it where it sticks out; the top left
// (title bar, menus) is kept in view before the bottom right.
QRect PlaceCentred(QRect frame, const QRect &available) {
    frame.moveCenter(available.center());
    if (frame.right() > available.right())
        frame.moveRight(available.right());
    if (frame.bottom() > available.bottom())
        frame.moveBottom(available.bottom());
    if (frame.left() < available.left())
        frame.moveLeft(available.left());
    if (frame.top() < available.top())
        frame.moveTop(available.top());
    return frame;
}

// What a load from a file without some of its sections did, and what the next write would do
// to the identity of the module shown.
QString MissingSectionsMessage(const QString &file, const std::vector<std::string> &missing,
                               const SettingsFields &fields,
                               const std::optional<ModuleParams> &shown) {
    QStringList names;
    for (const std::string &section : missing)
        names << QStringLiteral("[%1]").arg(Q(section));
    QString text = QTr("TfrmModbusTools", "文件 %1 中缺少 %2 节，这些字段已取默认值。")
                       .arg(file, names.join(QTr("TfrmModbusTools", "、")));
    if (std::find(missing.begin(), missing.end(), "Net") != missing.end()) {
        const QStringList notes = DefaultedIdentityNotes(shown, fields);
        if (!notes.isEmpty())
            text += QTr("TfrmModbusTools", "\n注意：下次写入参数时，%1。")
                        .arg(notes.join(QTr("TfrmModbusTools", "，")));
    }
    return text;
}

} // namespace

TfrmModbusTools::TfrmModbusTools(std::unique_ptr<Prompts> prompts, QWidget *parent)
    : QMainWindow(parent), prompts_(std::move(prompts)), session_(this) {
    if (!prompts_)
        prompts_ = std::make_unique<QtPrompts>(this);
    setObjectName(QStringLiteral("frmModbusTools"));
    ui_ = BuildMainWindowUi(this);
    setUp();
}

TfrmModbusTools::~TfrmModbusTools() {
    shutDown();
}

void TfrmModbusTools::setUp() {
    startupTitle_ = QStringLiteral("Tolvane Config ") + Q(OwnFileVersionText());
    setWindowTitle(startupTitle_);
    setWindowIcon(QIcon(QStringLiteral(":/tolvane/tolvane-config.svg")));
    // Boxes keep this caption even after Open or Save add a file name to the window's title.
    prompts_->setCaption(startupTitle_);
    // A fixed-size tool window: title, system menu, minimise and close only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    ClearView();

    QProgressBar *progressBar = ui_.progressBar;
    QWidget *progressPanel = ui_.progressPanel;
    progressBar->setParent(progressPanel);
    progressBar->setTextVisible(false);
    progressBar->hide();
    progressPanel->installEventFilter(this);

    connect(&session_.endpoint(), &UdpEndpoint::datagramReceived, this,
            &TfrmModbusTools::onDatagram);
    connect(&session_, &DeviceSession::statusText, this, &TfrmModbusTools::SetStatus);
    connect(&session_, &DeviceSession::moduleAdded, this, [this](int, const QString &name) {
        QComboBox *list = ui_.moduleList;
        const QSignalBlocker block(list);
        list->addItem(name);
        // A combo box selects the first item added to an empty list by itself; an answer must
        // change neither the selection nor what is shown.
        list->setCurrentIndex(shownIndex_);
        LabelModuleList();
    });
    connect(&session_, &DeviceSession::searchEnding, this, [this](int count) {
        Guarded(*prompts_, [&] {
            ShowSearchFlags();
            if (count > 0)
                ShowModule(0);
        });
    });

    connect(ui_.searchButton, &QToolButton::clicked, this, &TfrmModbusTools::onSearchClicked);
    connect(ui_.rebootButton, &QToolButton::clicked, this, &TfrmModbusTools::onRebootClicked);
    connect(ui_.writeButton, &QToolButton::clicked, this, &TfrmModbusTools::onWriteClicked);
    connect(ui_.saveParametersButton, &QToolButton::clicked, this,
            &TfrmModbusTools::onSaveParametersClicked);
    connect(ui_.loadParametersButton, &QToolButton::clicked, this,
            &TfrmModbusTools::onLoadParametersClicked);
    connect(ui_.factoryResetButton, &QToolButton::clicked, this,
            &TfrmModbusTools::onFactoryResetClicked);
    connect(ui_.moduleList, &QComboBox::activated, this, &TfrmModbusTools::onModuleChosen);
    connect(ui_.exitAction, &QAction::triggered, this, &TfrmModbusTools::onExitTriggered);
    connect(ui_.helpAction, &QAction::triggered, this, &TfrmModbusTools::onHelpTriggered);
    ConnectLanguageMenu(ui_, *prompts_, this);

    // A port in use (another copy of the tool) must not keep the window from opening.
    Guarded(*prompts_, [this] { session_.endpoint().OpenEndpoint(); });

    ui_.portTabs->setCurrentIndex(0);

    keyFilter_ = new NumericKeyFilter(this);
    for (const FieldInfo &field : SettingsFieldTable())
        if (field.numeric)
            keyFilter_->attach(ui_.edit(field.name));

    SetStatus(QTr("TfrmModbusTools", "搜索端口:%1.").arg(kModulePort));

    commandPage_ = new CommandPage(*this, *ui_.commandToolBar, *ui_.commandTableView, *prompts_,
                                   startupTitle_);
    transfer_ = new TableTransferController(
        this,
        {*prompts_, commandPage_->table(), session_.endpoint(), *progressBar,
         *ui_.edit("edtCmd_Count1"), *ui_.edit("edtCmd_Count2"),
         [this] { return SelectedModuleAddress(); },
         [this] { return ui_.localAddressField->text(); },
         [this](const QString &text) { SetStatus(text); },
         [this] { return DescribeSelectedModule(); }, [this] { return ConfirmSharedAddress(); },
         [this](const QString &source) { commandPage_->ShowTableSource(source); }});
    connect(commandPage_->transferButtons().uploadToPort1Button, &QToolButton::clicked, transfer_,
            &TableTransferController::onUploadToPort1Clicked);
    connect(commandPage_->transferButtons().uploadToPort2Button, &QToolButton::clicked, transfer_,
            &TableTransferController::onUploadToPort2Clicked);
    connect(commandPage_->transferButtons().downloadFromPort1Button, &QToolButton::clicked,
            transfer_, &TableTransferController::onDownloadFromPort1Clicked);
    connect(commandPage_->transferButtons().downloadFromPort2Button, &QToolButton::clicked,
            transfer_, &TableTransferController::onDownloadFromPort2Clicked);

    // The page's caption "固件升级& U" marks the space; Alt+U is the key users expect for it.
    auto *upgradeKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_U), this);
    connect(upgradeKey, &QShortcut::activated, this,
            [this] { ui_.tabs->setCurrentWidget(ui_.upgradeTab); });

    upgradeHost_ = std::make_unique<UpgradeHost>(this, ui_.upgradeTab);
    connect(ui_.tabs, &QTabWidget::currentChanged, this, &TfrmModbusTools::onPageChanged);
    connect(ui_.helpMenu, &QMenu::aboutToShow, this, &TfrmModbusTools::onHelpMenuOpening);
    loadUpgradeLibrary();
}

void TfrmModbusTools::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        onFirstShow();
    }
}

void TfrmModbusTools::closeEvent(QCloseEvent *event) {
    // The running transfers first, so that no question hides them; nothing stops until every
    // question has been answered for closing.
    const QStringList running = RunningTransfers();
    if (!ConfirmStopTransfers(running) ||
        !commandPage_->SettleChangedTable(QTr("TfrmModbusTools", "退出"))) {
        event->ignore();
        return;
    }
    transfer_->StopAll();
    // The firmware transfer stops with its library; the window would release it at its end.
    if (!upgradeHost_->RunningTransfers().isEmpty())
        upgradeHost_->ReleaseAll();
    QMainWindow::closeEvent(event);
}

QStringList TfrmModbusTools::RunningTransfers() const {
    QStringList running = upgradeHost_->RunningTransfers();
    if (const QString table = transfer_->RunningTransferText(); !table.isEmpty())
        running << table;
    return running;
}

bool TfrmModbusTools::ConfirmStopTransfers(const QStringList &running) {
    if (running.isEmpty())
        return true;
    const QString question =
        running.join(u'\n') +
        QTr("TfrmModbusTools",
            "\n现在退出将中断%1。是否中断并退出？\n是：中断并退出；否：不退出，传输继续。")
            .arg(running.size() > 1 ? QTr("TfrmModbusTools", "这些传输")
                                    : QTr("TfrmModbusTools", "这个传输"));
    return prompts_->AskYesNo(question, {}, Prompts::Default::No);
}

void TfrmModbusTools::onFirstShow() {
    {
        // A page change made by the program is no user's: onPageChanged does not run.
        const QSignalBlocker quiet(ui_.tabs);
        ui_.tabs->setCurrentIndex(0);
    }
    const QScreen *screen = this->screen();
    if (!screen) {
        setFixedWidth(kWindowWidth);
        return;
    }
    // On a screen narrower than the window it takes the screen's width rather than putting
    // its left part (menus, first tab, 搜索) out of reach.
    const QRect available = screen->availableGeometry();
    const int frameExtra = frameGeometry().width() - width();
    setFixedWidth(std::min(kWindowWidth, available.width() - frameExtra));
    move(PlaceCentred(frameGeometry(), available).topLeft());
}

void TfrmModbusTools::shutDown() {
    session_.endpoint().CloseEndpoint();
    // Every upgrade library instance, newest first, so that no serial port is left open.
    if (upgradeHost_)
        upgradeHost_->ReleaseAll();
}

void TfrmModbusTools::loadUpgradeLibrary() {
    upgradeHost_->Load();
}

void TfrmModbusTools::onPageChanged(int index) {
    if (ui_.tabs->widget(index) == ui_.upgradeTab)
        upgradeHost_->Embed();
}

void TfrmModbusTools::onHelpMenuOpening() {
    // Never a second upgrade window: the current one is replaced only when it holds no port.
    if (upgradeHost_->Reload() && ui_.tabs->currentWidget() == ui_.upgradeTab)
        upgradeHost_->Embed();
}

bool TfrmModbusTools::eventFilter(QObject *watched, QEvent *event) {
    if (watched == ui_.progressPanel &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Paint ||
         event->type() == QEvent::Show))
        placeProgressBar();
    return QMainWindow::eventFilter(watched, event);
}

void TfrmModbusTools::placeProgressBar() {
    const QRect r = ui_.progressPanel->rect();
    ui_.progressBar->setGeometry(r.left(), r.top(), r.width() - 1, r.height());
}

void TfrmModbusTools::SetStatus(const QString &text) {
    // Always this window's own label: the embedded upgrade window has one of the same name.
    ui_.statusText->setText(text);
}

SettingsFields TfrmModbusTools::ReadFields() const {
    SettingsFields f;
    for (const FieldInfo &field : SettingsFieldTable()) {
        switch (field.kind) {
        case FieldInfo::Kind::Edit:
            *EditText(f, field.name) = ui_.edit(field.name)->text().toStdString();
            break;
        case FieldInfo::Kind::List:
            *ListIndex(f, field.name) = ui_.lists.at(field.name)->currentIndex();
            break;
        case FieldInfo::Kind::Check:
            f.chk_DHCP_EN = ui_.dhcpCheck->isChecked();
            break;
        }
    }
    f.port2Visible = ui_.portTabs->isTabVisible(1);
    f.dbRangeVisible = !ui_.edit("edtDB_Start1")->isHidden();
    return f;
}

void TfrmModbusTools::WriteFields(const SettingsFields &f) {
    for (const FieldInfo &field : SettingsFieldTable()) {
        switch (field.kind) {
        case FieldInfo::Kind::Edit:
            ui_.edit(field.name)->setText(Q(*EditText(f, field.name)));
            break;
        case FieldInfo::Kind::List: {
            QComboBox *list = ui_.lists.at(field.name);
            const QSignalBlocker block(list);
            const int index = *ListIndex(f, field.name);
            list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
            break;
        }
        case FieldInfo::Kind::Check: {
            QCheckBox *box = ui_.dhcpCheck;
            const QSignalBlocker block(box);
            box->setChecked(f.chk_DHCP_EN);
            break;
        }
        }
    }
    ui_.portTabs->setTabVisible(1, f.port2Visible);
    for (QWidget *drawing : ui_.com2Drawing)
        drawing->setVisible(f.port2Visible);
    for (std::size_t port = 0; port < 2; ++port) {
        for (QWidget *w : ui_.dbRange[port])
            w->setVisible(f.dbRangeVisible);
        for (QWidget *w : ui_.cmdCount[port])
            w->setVisible(true);
    }
}

void TfrmModbusTools::SetShown(int index, std::optional<ModuleParams> block) {
    // The selection and the block behind the fields change only together.
    shownIndex_ = index;
    current_ = std::move(block);
    ipFromFile_.reset(); // the fields now hold this module's own address
    QComboBox *list = ui_.moduleList;
    const QSignalBlocker blockSignals(list);
    list->setCurrentIndex(index);
    ShowTarget();
}

QString TfrmModbusTools::DescribeSelectedModule() const {
    const QString ip = SelectedModule();
    if (ip.isEmpty())
        return {};
    const ModuleParams &block = session_.modules().block(static_cast<std::size_t>(shownIndex_));
    std::array<std::uint8_t, 6> mac{};
    for (std::size_t i = 0; i < mac.size(); ++i)
        mac[i] = block.u8(offs::Mac + i);
    return QTr("TfrmModbusTools", "%1（MAC %2）").arg(ip, Q(MacToText(mac)));
}

void TfrmModbusTools::ShowTarget() {
    const QString module = DescribeSelectedModule();
    // Port 2 by the settings tab's rule; with no module selected the sends themselves say so.
    if (!commandPage_) {
        // start-up: the page is made after the view is first cleared
    } else if (module.isEmpty()) {
        commandPage_->SetSecondPortAvailable(true);
    } else {
        const std::uint16_t version =
            session_.modules().block(static_cast<std::size_t>(shownIndex_)).version();
        commandPage_->SetSecondPortAvailable(
            HasSecondPort(version),
            QTr("TfrmModbusTools", "所选模块 %1 的版本 V%2 只有端口1（通讯设置页也不显示端口2）。")
                .arg(SelectedModule())
                .arg(version));
    }
    ui_.transferTargetLabel->setText(
        module.isEmpty() ? QTr("TfrmModbusTools",
                               "上传和下载的目标模块：未选定（请在“通讯设置”页搜索并选择模块）")
                         : QTr("TfrmModbusTools", "上传和下载的目标模块：%1").arg(module));
}

void TfrmModbusTools::ClearView() {
    SetShown(-1, std::nullopt);
    SettingsFields f = ReadFields();
    ClearParameterView(f);
    WriteFields(f);
}

void TfrmModbusTools::ShowModule(int index) {
    const ModuleParams &block = session_.modules().block(static_cast<std::size_t>(index));
    SettingsFields f = ReadFields();
    if (!ShowModuleParams(block, f)) {
        // No layout is known for this firmware: show nothing rather than guess.
        ClearView();
        SetShown(index, std::nullopt);
        prompts_->Information(Q(NoLayoutMessage(block.version())));
        return;
    }
    WriteFields(f);
    SetShown(index, block);
}

QString TfrmModbusTools::SelectedModule() const {
    // Only a module the user (or the end of a search) chose counts, and only while the list
    // still shows that very entry: anything else could send one module's block to another.
    const QComboBox *list = ui_.moduleList;
    if (shownIndex_ < 0 || list->currentIndex() != shownIndex_ ||
        static_cast<std::size_t>(shownIndex_) >= session_.modules().size())
        return {};
    const QString ip = Q(session_.modules().name(static_cast<std::size_t>(shownIndex_)));
    const QString entry = list->currentText();
    // A shared IP's entry adds its MAC: "%1（MAC %2）", or "%1 (MAC %2)" in English.
    if (entry != ip && !entry.startsWith(ip + QStringLiteral("（")) &&
        !entry.startsWith(ip + QStringLiteral(" (")))
        return {};
    return ip.trimmed();
}

std::optional<Ipv4Address> TfrmModbusTools::SelectedModuleAddress() const {
    if (SelectedModule().isEmpty())
        return std::nullopt;
    return Ipv4Address{
        session_.modules().block(static_cast<std::size_t>(shownIndex_)).ip(offs::Ip)};
}

void TfrmModbusTools::LabelModuleList() {
    QComboBox *list = ui_.moduleList;
    const QSignalBlocker block(list);
    const QStringList texts = ModuleListTexts(FoundModules(session_.modules()));
    for (int i = 0; i < list->count() && i < texts.size(); ++i)
        if (list->itemText(i) != texts[i])
            list->setItemText(i, texts[i]);
}

void TfrmModbusTools::ShowSearchFlags() {
    const std::vector<FoundModule> found = FoundModules(session_.modules());
    const SearchFlagTexts texts = DescribeSearchFlags(found, DiagnoseSearch(found));
    QComboBox *list = ui_.moduleList;
    for (int i = 0; i < list->count() && i < texts.toolTips.size(); ++i)
        list->setItemData(i, texts.toolTips[i].isEmpty() ? QVariant() : QVariant(texts.toolTips[i]),
                          Qt::ToolTipRole);
    ui_.searchFlagsLabel->setText(texts.summary);
    ui_.searchFlagsLabel->setToolTip(texts.summary);
}

bool TfrmModbusTools::ConfirmSharedAddress() {
    const QString ip = SelectedModule();
    if (ip.isEmpty())
        return true; // the send reports the missing selection
    const std::vector<FoundModule> found = FoundModules(session_.modules());
    const auto index = static_cast<std::size_t>(shownIndex_);
    const QStringList macs = MacsSharingAddress(found, index);
    if (!macs.isEmpty())
        return prompts_->AskYesNo(SharedAddressQuestion(ip, macs), {}, Prompts::Default::No);
    return !Doubtful(DiagnoseSearch(found).at(index)) ||
           prompts_->AskYesNo(DoubtfulAnswerQuestion(found, index), {}, Prompts::Default::No);
}

void TfrmModbusTools::onSearchClicked() {
    Guarded(*prompts_, [this] {
        ClearView();
        ui_.moduleList->clear();
        ui_.searchFlagsLabel->clear();
        ui_.searchFlagsLabel->setToolTip(QString());
        QStringList addresses;
        try {
            addresses = searchAddresses_ ? *searchAddresses_ : ListLocalAddresses();
        } catch (const std::exception &) {
            addresses.clear(); // an unreadable address list searches nothing
        }
        session_.StartSearch(addresses);
    });
}

void TfrmModbusTools::onModuleChosen(int index) {
    Guarded(*prompts_, [&] {
        if (index >= 0 && static_cast<std::size_t>(index) < session_.modules().size())
            ShowModule(index);
    });
}

void TfrmModbusTools::onWriteClicked() {
    Guarded(*prompts_, [this] {
        const std::optional<Ipv4Address> module = SelectedModuleAddress();
        if (!module) {
            prompts_->Information(QTr("TfrmModbusTools", "未选定要操作的模块"));
            return;
        }
        const SettingsFields fields = ReadFields();
        if (!current_) {
            const ModuleParams &block =
                session_.modules().block(static_cast<std::size_t>(shownIndex_));
            prompts_->Information(Q(NoLayoutMessage(block.version())));
            return;
        }
        if (!ConfirmUnfitValues(fields) || !ConfirmIdentityChange(fields) ||
            !ConfirmSharedAddress())
            return;
        // A blank required field is a plain message, a value that is not valid an error report
        // (Guarded).
        session_.SendWrite(Q(fields.UDP_RemoteIP), *module, *current_, fields);
    });
}

bool TfrmModbusTools::ConfirmUnfitValues(const SettingsFields &fields) {
    // Builds as the write will: a field the write refuses stops here with its own message.
    const std::vector<UnfitValue> unfit = UnfitValues(*current_, fields);
    return unfit.empty() ||
           prompts_->AskYesNo(UnfitValuesQuestion(unfit), {}, Prompts::Default::No);
}

bool TfrmModbusTools::ConfirmIdentityChange(const SettingsFields &fields) {
    // The address counts as the file's while the field still holds what the load put there.
    const bool ipFromFile = ipFromFile_ && *ipFromFile_ == ui_.edit("edtModule_IP")->text();
    const std::vector<IdentityChange> changes =
        IdentityChanges(*current_, fields, ipFromFile, FoundModules(session_.modules()));
    return changes.empty() ||
           prompts_->AskYesNo(IdentityQuestion(changes), {}, Prompts::Default::No);
}

void TfrmModbusTools::onRebootClicked() {
    Guarded(*prompts_, [this] {
        const std::optional<Ipv4Address> module = SelectedModuleAddress();
        if (!module) {
            prompts_->Information(QTr("TfrmModbusTools", "未选定要重启的模块"));
            return;
        }
        if (!ConfirmSharedAddress())
            return;
        session_.SendReboot(ui_.localAddressField->text(), *module);
    });
}

void TfrmModbusTools::onFactoryResetClicked() {
    Guarded(*prompts_, [this] {
        const std::optional<Ipv4Address> module = SelectedModuleAddress();
        if (!module) {
            prompts_->Information(QTr("TfrmModbusTools", "未选定要重启的模块"));
            return;
        }
        // Resetting cannot be undone: Enter must not do it, and the question names the module
        // so that the user can see it is the one meant.
        if (!prompts_->AskYesNo(QTr("TfrmModbusTools", "是否恢复模块参数到出厂状态？\n模块：%1")
                                    .arg(DescribeSelectedModule()),
                                {}, Prompts::Default::No) ||
            !ConfirmSharedAddress())
            return;
        session_.SendFactoryReset(ui_.localAddressField->text(), *module);
    });
}

void TfrmModbusTools::onSaveParametersClicked() {
    Guarded(*prompts_, [this] {
        // The home folder stands in for the drive the dialog would start on elsewhere.
        const QString file = prompts_->SaveFileName(
            {QTr("TfrmModbusTools", "参数另存为"),
             QDir::homePath(),
             {QTr("TfrmModbusTools", "文本文件 (*.Par)"), QTr("TfrmModbusTools", "所有文件 (*)")},
             QStringLiteral("dlgSave1")});
        if (file.isEmpty())
            return;
        SaveParameterFile(file.toStdString(), ReadFields());
        prompts_->PlainMessage(QTr("TfrmModbusTools", "保存成功！"));
    });
}

void TfrmModbusTools::onLoadParametersClicked() {
    Guarded(*prompts_, [this] {
        // dlgOpen1 is shared with the command page's Open: same filter, preset with the last name.
        const QString file =
            prompts_->OpenFileName({QString(), commandPage_->openDialogFile(),
                                    CommandPage::ParFilters(), QStringLiteral("dlgOpen1")});
        if (file.trimmed().isEmpty())
            return;
        commandPage_->setOpenDialogFile(file);
        // The same check as the command line's: a binary file, a folder or a file without any
        // parameter section would otherwise load every default without a word.
        if (const auto problem = ParameterFileProblem(file.toStdString())) {
            prompts_->Information(Q(problem->text));
            return;
        }
        SettingsFields fields = ReadFields();
        try {
            LoadParameterFile(file.toStdString(), fields);
        } catch (...) {
            WriteFields(fields); // keys read before the failure keep their new values
            throw;
        }
        WriteFields(fields);
        ipFromFile_ = QString::fromStdString(fields.edtModule_IP);
        const std::vector<std::string> missing = MissingParameterSections(file.toStdString());
        if (!missing.empty())
            prompts_->Information(MissingSectionsMessage(file, missing, fields, current_));
    });
}

void TfrmModbusTools::ShowAcknowledgement(const QString &text, quint64 serial) {
    // Shown once the dispatcher has returned: a box opened inside it would hold back every
    // later datagram (a running transfer's answers too) until the user closed it.
    QTimer::singleShot(0, this, [this, text, serial] {
        // One box of a text at a time: acknowledgements that arrive while it is open are
        // absorbed, so a flood of them cannot stack boxes the user must close one by one.
        quint64 &absorbed = absorbedUntil_[text];
        if (serial <= absorbed || openAcknowledgements_.contains(text))
            return;
        openAcknowledgements_.insert(text);
        prompts_->Information(text);
        openAcknowledgements_.remove(text);
        absorbedUntil_[text] = session_.endpoint().lastArrival();
    });
}

void TfrmModbusTools::onDatagram(const ReceivedDatagram &datagram) {
    // A datagram that cannot be handled is reported with what failed.
    Guarded(*prompts_, [&] {
        const auto *data = reinterpret_cast<const std::uint8_t *>(datagram.data.constData());
        const auto size = static_cast<std::size_t>(datagram.data.size());
        switch (ClassifyDatagram(data, size,
                                 {transfer_->downloadTickTimer()->isActive(),
                                  transfer_->uploadTickTimer()->isActive()})) {
        case DatagramKind::SearchReply:
            session_.AddModule(*ModuleParams::fromBytes(data, size), datagram.sender);
            break;
        // Acknowledgements count only from the module the last command went to.
        case DatagramKind::RebootAck:
            if (session_.FromCommandTarget(datagram))
                ShowAcknowledgement(QTr("TfrmModbusTools", "模块重启成功。"), datagram.serial);
            break;
        case DatagramKind::ReceiveSuccess:
            if (session_.FromCommandTarget(datagram))
                ShowAcknowledgement(QTr("TfrmModbusTools", "接收成功。"), datagram.serial);
            break;
        case DatagramKind::CommandTableRow:
            transfer_->DownloadAnswer(datagram);
            break;
        case DatagramKind::UploadAnswer:
            transfer_->UploadAnswer(datagram);
            break;
        case DatagramKind::Ignored:
            break;
        }
    });
}

void TfrmModbusTools::onExitTriggered() {
    close();
}

void TfrmModbusTools::onHelpTriggered() {
    Guarded(*prompts_, [this] {
        // Opened in the desktop's browser, which has its own window: there is no viewer of
        // ours to close or bring back first.
        const QString help = FindHelpDocument(
            helpProgramDir_.isEmpty() ? QCoreApplication::applicationDirPath() : helpProgramDir_);
        if (help.isEmpty()) {
            prompts_->PlainMessage(QTr("TfrmModbusTools", "帮助文件丢失或损坏！"));
            return;
        }
        // The document is there; the desktop has no program to show it with.
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(help)))
            prompts_->PlainMessage(
                QTr("TfrmModbusTools",
                    "无法打开帮助文件：没有可用的浏览器来显示它。\n帮助文件位于：%1")
                    .arg(QDir::toNativeSeparators(help)));
    });
}

} // namespace tolvane
