/*
 * Builds the configuration window's widgets in code and returns a MainWindowUi holding pointers to
 * the ones the window drives later. BuildMainWindowUi is the one function outside the anonymous
 * namespace. It adds the menus, then a tab widget with the settings, command-table and upgrade
 * pages in that order, then the status bar, and finally fixes the height. Every widget gets its
 * object name through Named. Line edits and combo boxes are also registered by that name in
 * ui.edits and ui.lists. FormBuilder collects each form's labels so that AlignLabels can give all
 * labels on a page one shared width.
 */
#include "app/main_window_ui.h"

#include "app/elided_label.h"
#include "app/module_list_box.h"
#include "app/terminal_drawing.h"
#include "settings/field_lists.h"
#include "app/language_menu.h"
#include "platform/language.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>
#include <vector>

namespace tolvane {
namespace {

// Creates the widget as a Qt child of parent, so the parent's lifetime owns it, and gives it the
// object name that identifies it.
template <class W> W *Named(QWidget *parent, const QString &name) {
    auto *widget = new W(parent);
    widget->setObjectName(name);
    return widget;
}

// Converts using the view's size instead of a terminator, because a string_view need not end in a
// null byte.
QString FromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Entries are added in array order, so index i of the combo is entries[i]. The combo is also
// stored in ui.lists under its object name, and a second list with the same name would replace the
// map entry.
template <std::size_t N>
QComboBox *NewList(MainWindowUi &ui, QWidget *parent, const QString &name,
                   const std::array<std::string_view, N> &entries) {
    auto *combo = Named<QComboBox>(parent, name);
    ui.lists[name.toStdString()] = combo;
    combo->setEditable(false);
    for (std::string_view entry : entries)
        combo->addItem(FromView(entry));
    // Nothing is chosen until a module's parameters are shown.
    combo->setCurrentIndex(-1);
    return combo;
}

// Collects field labels so that every form on a page can share one label width; the port
// fields and their S7 panel sit in separate layouts but must line up as one column.
class FormBuilder {
  public:
    // Rows go into form; labels are created as children of parent and are re-parented by the
    // layout when the row is added.
    FormBuilder(QWidget *parent, QFormLayout *form) : parent_(parent), form_(form) {}

    QLabel *Row(const QString &labelName, const QString &text, QWidget *field) {
        return Row(labelName, text, field, field);
    }

    // The buddy can differ from the field widget: a label's shortcut focuses the buddy, while the
    // field is what sits in the row.
    QLabel *Row(const QString &labelName, const QString &text, QWidget *buddy, QWidget *field) {
        auto *label = Named<QLabel>(parent_, labelName);
        label->setText(text);
        label->setBuddy(buddy);
        form_->addRow(label, field);
        labels_.push_back(label);
        return label;
    }

    // Used for rows whose field is a whole layout (the parity/data/stop row, the interval with its
    // unit), naming one widget of it as the buddy.
    QLabel *Row(const QString &labelName, const QString &text, QWidget *buddy, QLayout *fieldRow) {
        auto *label = Named<QLabel>(parent_, labelName);
        label->setText(text);
        label->setBuddy(buddy);
        form_->addRow(label, fieldRow);
        labels_.push_back(label);
        return label;
    }

    const std::vector<QLabel *> &Labels() const { return labels_; }

  private:
    QWidget *parent_;
    QFormLayout *form_;
    std::vector<QLabel *> labels_;
};

// Rows never wrap, so each label stays to the left of its field; AlignLabels relies on this to
// make the labels a single column.
QFormLayout *NewForm() {
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(5);
    return form;
}

// First finds the widest label's size hint, then makes that the minimum width of every label. For
// hints 60, 84 and 72, all three get a minimum of 84. An empty vector changes nothing.
void AlignLabels(const std::vector<QLabel *> &labels) {
    int width = 0;
    for (QLabel *label : labels)
        width = std::max(width, label->sizeHint().width());
    for (QLabel *label : labels)
        label->setMinimumWidth(width);
}

// Registers the edit in ui.edits under its object name, the same key the rest of the window uses
// to reach it.
QLineEdit *NewEdit(MainWindowUi &ui, QWidget *parent, const QString &name) {
    auto *edit = Named<QLineEdit>(parent, name);
    ui.edits[name.toStdString()] = edit;
    return edit;
}

// Only the exit action, the help action and the help menu are kept in ui; the "关于" action is
// reachable only through its object name "A1". The language menu is appended after 帮助.
void BuildMenus(MainWindowUi &ui, QMainWindow *window) {
    QMenuBar *bar = window->menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));

    QMenu *device = bar->addMenu(QTr("TfrmModbusTools", "设备"));
    device->setObjectName(QStringLiteral("N_Device"));
    ui.exitAction = device->addAction(QTr("TfrmModbusTools", "退出"));
    ui.exitAction->setObjectName(QStringLiteral("N2"));

    QMenu *help = bar->addMenu(QTr("TfrmModbusTools", "帮助"));
    help->setObjectName(QStringLiteral("N1"));
    ui.helpMenu = help;
    ui.helpAction = help->addAction(QTr("TfrmModbusTools", "帮助&H"));
    ui.helpAction->setObjectName(QStringLiteral("H1"));
    help->addAction(QTr("TfrmModbusTools", "关于&A"))->setObjectName(QStringLiteral("A1"));
    BuildLanguageMenu(ui, bar);
}

// The array order is the order of the buttons on the toolbar. Each entry also carries a pointer to
// the MainWindowUi member that receives its button.
QToolBar *BuildSettingsToolBar(MainWindowUi &ui, QWidget *page) {
    struct Button {
        QToolButton **member;
        const char *name;
        QString text;
        QString tip;
        QStyle::StandardPixmap icon;
    };
    const Button buttons[] = {
        {&ui.searchButton, "btn13", QTr("TfrmModbusTools", "搜索"), QString(),
         QStyle::SP_FileDialogContentsView},
        {&ui.rebootButton, "btn14", QTr("TfrmModbusTools", "重启模块"),
         QTr("TfrmModbusTools", "重启模块"), QStyle::SP_BrowserReload},
        {&ui.writeButton, "btn15", QTr("TfrmModbusTools", "写入参数   "),
         QTr("TfrmModbusTools", "写入数据到模块"), QStyle::SP_DialogApplyButton},
        {&ui.saveParametersButton, "btn1", QTr("TfrmModbusTools", "参数另存为"),
         QTr("TfrmModbusTools", "模块参数另存为"), QStyle::SP_DialogSaveButton},
        {&ui.loadParametersButton, "btn2", QTr("TfrmModbusTools", "加载用户参数"),
         QTr("TfrmModbusTools", "从文件加载模块参数"), QStyle::SP_DialogOpenButton},
        {&ui.factoryResetButton, "btn3", QTr("TfrmModbusTools", "恢复到出厂设置"),
         QTr("TfrmModbusTools", "恢复模块参数到出厂状态"), QStyle::SP_DialogResetButton},
    };

    auto *bar = Named<QToolBar>(page, QStringLiteral("tlb2"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(20, 20));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Every button uses text beside its icon, and the icon comes from the page's style standard
    // pixmaps, so no image files are needed. The search button gets an empty tooltip.
    for (const Button &b : buttons) {
        auto *button = Named<QToolButton>(bar, QLatin1String(b.name));
        *b.member = button;
        button->setText(b.text);
        button->setToolTip(b.tip);
        button->setIcon(page->style()->standardIcon(b.icon));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        bar->addWidget(button);
    }
    return bar;
}

// Builds the left column: the module list, the six address edits, DHCP, the read-only version, a
// hidden remote-address edit and the MAC note, with labels aligned only within this group.
QGroupBox *BuildNetworkGroup(MainWindowUi &ui, QWidget *page) {
    auto *group = Named<QGroupBox>(page, QStringLiteral("grp1"));
    group->setTitle(QTr("TfrmModbusTools", "网口设置"));
    auto *outer = new QVBoxLayout(group);
    QFormLayout *form = NewForm();
    outer->addLayout(form);
    FormBuilder rows(group, form);

    // ModuleListBox is stored both as ui.moduleList and by its row label; it is not editable, so
    // only entries already in the list can be chosen.
    auto *modules = Named<ModuleListBox>(group, QStringLiteral("cbbModule_List"));
    ui.moduleList = modules;
    modules->setEditable(false);
    modules->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    rows.Row(QStringLiteral("lblModule_List"), QTr("TfrmModbusTools", "在线设备："), modules);

    // The label name, the caption and the edit name for each address row; row order on screen
    // follows this table.
    const struct {
        const char *label;
        QString text;
        const char *field;
    } edits[] = {
        {"lblModule_IP", QTr("TfrmModbusTools", "模块地址："), "edtModule_IP"},
        {"lblModule_Subnet", QTr("TfrmModbusTools", "子网掩码："), "edtModule_Subnet"},
        {"lblModule_MAC", QTr("TfrmModbusTools", "Mac地址："), "edtModule_MAC"},
        {"lblModule_GateWay", QTr("TfrmModbusTools", "默认网关："), "edtModule_GateWay"},
        {"lblModule_DNS1", QTr("TfrmModbusTools", "DNS1："), "edtModule_DNS1"},
        {"lblModule_DNS2", QTr("TfrmModbusTools", "DNS2："), "edtModule_DNS2"},
    };
    for (const auto &e : edits)
        rows.Row(QLatin1String(e.label), e.text, NewEdit(ui, group, QLatin1String(e.field)));

    auto *dhcp = Named<QCheckBox>(group, QStringLiteral("chk_DHCP_EN"));
    ui.dhcpCheck = dhcp;
    dhcp->setText(QStringLiteral("DHCP Enabled"));
    // The DHCP caption and label text are not passed through QTr, so they stay the same in every
    // language.
    rows.Row(QStringLiteral("lblDHCP_EN"), QStringLiteral("DHCP:"), dhcp);

    QLineEdit *version = NewEdit(ui, group, QStringLiteral("edtModule_Version"));
    version->setReadOnly(true);
    rows.Row(QStringLiteral("lblModule_Version"), QTr("TfrmModbusTools", "版本号："), version);

    // Holds the address a module answered from; never shown, so it stays out of the layout.
    QLineEdit *remote = NewEdit(ui, group, QStringLiteral("UDP_RemoteIP"));
    // It is created through NewEdit, so it is reachable through ui.edits as well as through
    // ui.localAddressField.
    remote->setReadOnly(true);
    remote->setVisible(false);
    ui.localAddressField = remote;

    // Placed under the form rather than in it, so its width does not enter the label alignment.
    auto *note = Named<QLabel>(group, QStringLiteral("lblMacNote"));
    note->setText(QTr("TfrmModbusTools", "注：MAC地址第一个字节必须为偶数。"));
    note->setWordWrap(true);
    outer->addSpacing(4);
    outer->addWidget(note);
    outer->addStretch(1);

    AlignLabels(rows.Labels());
    return group;
}

// Appends the port number to a base name, for example "edtUart_UID" with port 2 gives
// "edtUart_UID2", so both port pages share one set of base names.
QString Numbered(const char *base, int port) {
    return QLatin1String(base) + QString::number(port);
}

// One port page: the serial and network fields, then the S7 panel ("pnl_DB" for port 1, "pnl1"
// for port 2 — the design names differ, so the caller passes it).
QWidget *BuildPortPage(MainWindowUi &ui, const QString &pageName, int port,
                       const QString &panelName) {
    // The page has no parent until addTab takes it into the port tab widget.
    auto *page = new QWidget;
    page->setObjectName(pageName);
    auto *outer = new QVBoxLayout(page);
    outer->setSpacing(5);

    // The serial and network fields go into this form; the S7 fields go into a second form inside
    // the panel below.
    QFormLayout *form = NewForm();
    outer->addLayout(form);
    FormBuilder rows(page, form);

    QLineEdit *uid = NewEdit(ui, page, Numbered("edtUart_UID", port));
    uid->setToolTip(QTr("TfrmModbusTools", "端口地址在Modbus TCP CLient 模式下使用，\n"
                                           "如果设为0将忽略掉Modbus的站地址，如果\n"
                                           "不为0则必须与端口ID一致才会进行转发。\n"
                                           "一般用于服务端不能设置UID参数且需要ID\n"
                                           "识别的情况。"));
    rows.Row(Numbered("lblUart_UID", port), QTr("TfrmModbusTools", "端口ID："), uid);

    rows.Row(Numbered("lblBandRate", port), QTr("TfrmModbusTools", "端口速率："),
             NewList(ui, page, Numbered("cbbBandRate", port), lists::kBaudRates));

    // Parity, data bits and stop bits share one row with stretch factors 4:3:3. Parity is the row
    // label's buddy.
    auto *frameRow = new QHBoxLayout;
    frameRow->setSpacing(6);
    QComboBox *parity = NewList(ui, page, Numbered("cbbParity", port), lists::kParities);
    frameRow->addWidget(parity, 4);
    frameRow->addWidget(NewList(ui, page, Numbered("cbbData_bits", port), lists::kDataBits), 3);
    frameRow->addWidget(NewList(ui, page, Numbered("cbbStop_bits", port), lists::kStopBits), 3);
    rows.Row(Numbered("lblParity", port), QTr("TfrmModbusTools", "校验/数据/停止："), parity,
             frameRow);

    rows.Row(Numbered("lblWK", port), QTr("TfrmModbusTools", "工作模式："),
             NewList(ui, page, Numbered("cbbWK", port), lists::kWorkModes));
    rows.Row(Numbered("lblDesc_IP", port), QTr("TfrmModbusTools", "目标IP："),
             NewEdit(ui, page, Numbered("edtDesc_IP", port)));
    rows.Row(Numbered("lblDesc_Port", port), QTr("TfrmModbusTools", "目标端口："),
             NewEdit(ui, page, Numbered("edtDesc_Port", port)));
    rows.Row(Numbered("lblLocal_Port", port), QTr("TfrmModbusTools", "本地端口："),
             NewEdit(ui, page, Numbered("edtLocal_Port", port)));

    QLineEdit *delay = NewEdit(ui, page, Numbered("edtDelaytime", port));
    delay->setToolTip(QTr("TfrmModbusTools",
                          "延时时间：部分从站在传输数据时，因相邻字节之间的时间较长，\n"
                          "会影响网关对数据帧的判断，适当调整该时间0-50ms。"));
    rows.Row(Numbered("lblDelaytime", port), QTr("TfrmModbusTools", "延时时间："), delay);

    // The S7 panel has no caption or bevel; it exists so the window can show it for the S7 mode.
    auto *panel = Named<QFrame>(page, panelName);
    // The panel's layout has zero margins, so its form starts at the same x as the form above.
    panel->setFrameShape(QFrame::NoFrame);
    outer->addWidget(panel);
    QFormLayout *s7Form = NewForm();
    s7Form->setContentsMargins(0, 0, 0, 0);
    panel->setLayout(s7Form);
    FormBuilder s7(panel, s7Form);

    s7.Row(Numbered("lblConnType", port), QTr("TfrmModbusTools", "连接类型："),
           NewList(ui, panel, Numbered("cbbConnType", port), lists::kConnTypes));
    s7.Row(Numbered("lblRack", port), QTr("TfrmModbusTools", "Rack："),
           NewEdit(ui, panel, Numbered("edtRack", port)));
    s7.Row(Numbered("lblSlot", port), QTr("TfrmModbusTools", "Slot："),
           NewEdit(ui, panel, Numbered("edtSlot", port)));
    s7.Row(Numbered("lblDB_Number", port), QTr("TfrmModbusTools", "PLC DB号："),
           NewEdit(ui, panel, Numbered("edtDB_Number", port)));

    auto *intervalRow = new QHBoxLayout;
    intervalRow->setSpacing(6);
    QLineEdit *interval = NewEdit(ui, panel, Numbered("edtS7_Interval", port));
    intervalRow->addWidget(interval, 1);
    auto *unit = Named<QLabel>(panel, Numbered("lblS7_Unit", port));
    unit->setText(QStringLiteral("ms"));
    intervalRow->addWidget(unit);
    s7.Row(Numbered("lblS7_Interval", port), QTr("TfrmModbusTools", "循环周期："), interval,
           intervalRow);

    // Port 1 selects slot 0 and port 2 selects slot 1 of ui.dbRange and ui.cmdCount.
    const auto index = static_cast<std::size_t>(port - 1);
    QLineEdit *dbStart = NewEdit(ui, panel, Numbered("edtDB_Start", port));
    QLineEdit *dbLength = NewEdit(ui, panel, Numbered("edtDB_Length", port));
    QLineEdit *count = NewEdit(ui, panel, Numbered("edtCmd_Count", port));
    // Each field is stored with the label its Row call returns. Inside a braced initializer the
    // calls run left to right, so the start row is added before the length row, and the count row
    // is added after both.
    ui.dbRange[index] = {
        dbStart, dbLength,
        s7.Row(Numbered("lblDB_Start", port), QTr("TfrmModbusTools", "起始地址："), dbStart),
        s7.Row(Numbered("lblDB_Length", port), QTr("TfrmModbusTools", "长度："), dbLength)};
    ui.cmdCount[index] = {
        count, s7.Row(Numbered("lblCmd_Count", port), QTr("TfrmModbusTools", "指令数量："), count)};

    // Joins both forms' labels before aligning them, so the S7 panel's labels get the same width
    // as the port fields above and the two forms read as one column.
    std::vector<QLabel *> all = rows.Labels();
    all.insert(all.end(), s7.Labels().begin(), s7.Labels().end());
    AlignLabels(all);
    outer->addStretch(1);
    return page;
}

// Builds the settings tab: its toolbar on top, then three columns side by side with stretch
// factors 30:40:26 for the network group, the port tabs and the terminal drawing.
QWidget *BuildSettingsPage(MainWindowUi &ui) {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("ts3"));
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(6, 2, 6, 6);
    outer->setSpacing(6);
    outer->addWidget(BuildSettingsToolBar(ui, page));

    auto *columns = new QHBoxLayout;
    columns->setSpacing(8);
    // The columns take all the extra height (stretch 1), while the toolbar keeps its natural
    // height.
    outer->addLayout(columns, 1);

    QGroupBox *network = BuildNetworkGroup(ui, page);
    columns->addWidget(network, 30);

    auto *ports = Named<QTabWidget>(page, QStringLiteral("pgc1"));
    ui.portTabs = ports;
    ports->addTab(BuildPortPage(ui, QStringLiteral("ts1"), 1, QStringLiteral("pnl_DB")),
                  QTr("TfrmModbusTools", "端口1"));
    ports->addTab(BuildPortPage(ui, QStringLiteral("ts2"), 2, QStringLiteral("pnl1")),
                  QTr("TfrmModbusTools", "端口2"));
    columns->addWidget(ports, 40);

    auto *drawing = Named<QGroupBox>(page, QStringLiteral("GroupBox1"));
    // Only the result of BuildTerminalDrawing is kept in ui; the group box itself is reachable
    // through its object name "GroupBox1".
    ui.com2Drawing = BuildTerminalDrawing(drawing);
    columns->addWidget(drawing, 26);
    return page;
}

QWidget *BuildCommandPage(MainWindowUi &ui) {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("ts4"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(6, 2, 6, 6);
    layout->setSpacing(4);

    // No buttons are added here; the bar is stored in ui.commandToolBar empty.
    auto *bar = Named<QToolBar>(page, QStringLiteral("tlb1"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(bar);
    ui.commandToolBar = bar;

    // Names the module an upload or download goes to; the command page fills it in.
    ui.transferTargetLabel = Named<QLabel>(page, QStringLiteral("lblTarget"));
    ui.transferTargetLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(ui.transferTargetLabel);

    // A view only: the command page gives it the table's model, columns and actions.
    auto *list = Named<QTableView>(page, QStringLiteral("lv1"));
    // Clicking any cell selects its whole row.
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(list, 1);
    ui.commandTableView = list;

    // Lives here only until start-up moves it into the status bar.
    auto *progress = Named<QProgressBar>(page, QStringLiteral("pb1"));
    progress->setTextVisible(false);
    layout->addWidget(progress);
    ui.progressBar = progress;
    return page;
}

// Takes no MainWindowUi: the host container is not stored in it, so it is reached through
// ui.upgradeTab or by its object name "pnlUpgradeHost".
QWidget *BuildUpgradePage() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("ts5"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    // The upgrade library's window is re-parented into this container.
    auto *host = Named<QWidget>(page, QStringLiteral("pnlUpgradeHost"));
    // The host gets an empty margin-less layout in advance, so whatever is placed in it fills the
    // tab.
    auto *hostLayout = new QVBoxLayout(host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(host);
    return page;
}

// The status bar has three fixed-width panels of 205, 300 and 50 pixels, in that order, then the
// search-flags label. Having stretch 1, that label takes whatever width is left.
void BuildStatusBar(MainWindowUi &ui, QMainWindow *window) {
    auto *bar = Named<QStatusBar>(window, QStringLiteral("stat1"));
    bar->setSizeGripEnabled(false);
    window->setStatusBar(bar);

    auto *message = Named<QLabel>(bar, QStringLiteral("stat1_panel0"));
    message->setFixedWidth(205);
    ui.statusText = message;
    bar->addWidget(message);

    // An empty container with a margin-less layout, kept as ui.progressPanel for the progress bar
    // to be placed into.
    auto *progressHost = Named<QWidget>(bar, QStringLiteral("stat1_panel1"));
    progressHost->setFixedWidth(300);
    ui.progressPanel = progressHost;
    auto *hostLayout = new QHBoxLayout(progressHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(progressHost);

    auto *last = Named<QLabel>(bar, QStringLiteral("stat1_panel2"));
    last->setFixedWidth(50);
    ui.statusEndPanel = last;
    bar->addWidget(last);

    // Ends in "…" where the window ends; the whole summary is in its tooltip.
    auto *flags = Named<ElidedLabel>(bar, QStringLiteral("lblSearchFlags"));
    ui.searchFlagsLabel = flags;
    bar->addWidget(flags, 1);
}

} // namespace

// Menus come first; the pages are built fully before they are added, and the add order gives the
// tab indices 0 (settings), 1 (command table) and 2 (upgrade).
MainWindowUi BuildMainWindowUi(QMainWindow *window) {
    MainWindowUi ui;
    BuildMenus(ui, window);

    auto *tabs = Named<QTabWidget>(window, QStringLiteral("pgc2"));
    ui.tabs = tabs;
    ui.settingsTab = BuildSettingsPage(ui);
    ui.commandTab = BuildCommandPage(ui);
    ui.upgradeTab = BuildUpgradePage();
    tabs->addTab(ui.settingsTab, QTr("TfrmModbusTools", "通讯设置"));
    tabs->addTab(ui.commandTab, QTr("TfrmModbusTools", "命令表"));
    tabs->addTab(ui.upgradeTab, QTr("TfrmModbusTools", "固件升级& U"));
    window->setCentralWidget(tabs);

    // Added after the central widget, so the size hint below includes the status bar.
    BuildStatusBar(ui, window);

    // Height follows the settings page; the width is fixed by the window at start-up.
    window->setFixedHeight(std::max(580, window->sizeHint().height()));
    return ui;
}

} // namespace tolvane
