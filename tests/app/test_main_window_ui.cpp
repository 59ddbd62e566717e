// The configuration window's widgets, found by design name as the window code finds them.
#include "app/dialogs.h"
#include "app/main_window_ui.h"
#include "app/terminal_drawing.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Runs before QTEST_MAIN creates the application, so the test needs no display.
[[maybe_unused]] const bool kOffscreen = [] {
    // Only fills in the platform when the variable is unset, so a platform chosen by whoever runs
    // the test still wins. The lambda's return value is never read; it exists so this runs during
    // static initialisation.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}();

// The text a user sees on the object: caption, title, button text or its tab's text.
QString ShownText(QObject *object) {
    // The casts are tried in order and the first match wins. QMenu, QLabel and QAbstractButton are
    // all QWidgets, so they must come before the widget branch at the end, or they would fall
    // through to the tab-text lookup and return an empty string.
    if (auto *action = qobject_cast<QAction *>(object))
        return action->text();
    if (auto *menu = qobject_cast<QMenu *>(object))
        return menu->title();
    if (auto *label = qobject_cast<QLabel *>(object))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(object))
        return button->text();
    if (auto *group = qobject_cast<QGroupBox *>(object))
        return group->title();
    // A QTabWidget keeps its pages in an internal stack, so a page's grandparent is the tab widget
    // and indexOf finds its tab. Any other widget yields an empty string, which is what the empty
    // "none" value in widgets_data expects.
    if (auto *widget = qobject_cast<QWidget *>(object)) {
        QWidget *stack = widget->parentWidget();
        if (auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr)
            return tabs->tabText(tabs->indexOf(widget));
    }
    // Objects of any other kind, QAction aside, have no shown text here, so rows for them must
    // expect an empty string.
    return {};
}

// Starts at the parent, so an object never counts as inside itself. It returns true at the first
// ancestor whose object name matches, however far up that is.
bool IsInside(const QObject *object, const QString &ancestorName) {
    for (const QObject *o = object->parent(); o != nullptr; o = o->parent())
        if (o->objectName() == ancestorName)
            return true;
    return false;
}

// Keeps every item in order, empty ones included. An empty twelfth item therefore stays in the
// list as an empty string and is compared like any other.
QStringList Items(const QComboBox *combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

} // namespace

// One window is built in initTestCase and shared by every slot. Tab selections and hidden widgets
// therefore carry over from one slot to the next unless a slot restores them.
class TestMainWindowUi : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void widgets_data();
    void widgets();
    void toolTips_data();
    void toolTips();
    void lists_data();
    void lists();
    void listsStartEmptyAndFixed();
    void designNamesAreUnique();
    void remoteAddressIsHiddenAndReadOnly();
    void drawingShowsTerminalBlock();
    void com2DrawingIsExactlyTheNineWidgets();
    void statusPanels();
    void settingsPageFitsFixedWidth_data();
    void settingsPageFitsFixedWidth();
    void dialogs_data();
    void dialogs();
    void inputDialogOkAccepts();

  private:
    // Searches the whole tree below the window by object name. It returns null when nothing
    // matches or the match has another type; the widgets slot checks for that before using the
    // result.
    template <class T = QObject> T *Find(const QString &name) const {
        return window_->findChild<T *>(name);
    }
    QString BuddyText(const QWidget *field) const;

    // Created once in initTestCase and used by every later slot; it is destroyed together with the
    // test object.
    std::unique_ptr<QMainWindow> window_;
};

// Scans every label in the window, not just nearby ones, and returns the text of the first label
// whose buddy is the field. It returns an empty string when no label points at the field.
QString TestMainWindowUi::BuddyText(const QWidget *field) const {
    for (QLabel *label : window_->findChildren<QLabel *>())
        if (label->buddy() == field)
            return label->text();
    return {};
}

// The UI is built into a plain QMainWindow. It is given the fixed width of 1170 that
// settingsPageFitsFixedWidth checks the layout against, then shown and waited on until exposed, so
// that geometry reads in later slots reflect a real layout.
void TestMainWindowUi::initTestCase() {
    window_ = std::make_unique<QMainWindow>();
    tolvane::BuildMainWindowUi(window_.get());
    window_->setFixedWidth(1170);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

// Each row names an object and states what the user must see for it. An empty string means there
// must be no shown text, no buddy label, or no ancestry check, depending on the column.
void TestMainWindowUi::widgets_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");  // text of the label whose buddy it is
    QTest::addColumn<QString>("inside"); // design name of an enclosing object

    // The design name doubles as the row name, so a failing row names the object it concerns.
    const auto row = [](const char *name, const char *cls, const QString &text,
                        const QString &label, const char *inside) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls) << text
                            << label << QString::fromLatin1(inside);
    };
    // An empty QString, compared directly with the results of ShownText and BuddyText.
    const QString none;

    row("N_Device", "QMenu", u"设备"_s, none, "");
    row("N2", "QAction", u"退出"_s, none, "N_Device");
    row("N1", "QMenu", u"帮助"_s, none, "");
    row("H1", "QAction", u"帮助&H"_s, none, "N1");
    row("A1", "QAction", u"关于&A"_s, none, "N1");

    row("pgc2", "QTabWidget", none, none, "");
    // Tab pages get their expected text from the tab that shows them, through the tab branch of
    // ShownText.
    row("ts3", "QWidget", u"通讯设置"_s, none, "pgc2");
    row("ts4", "QWidget", u"命令表"_s, none, "pgc2");
    row("ts5", "QWidget", u"固件升级& U"_s, none, "pgc2");

    row("tlb2", "QToolBar", none, none, "ts3");
    row("btn13", "QToolButton", u"搜索"_s, none, "tlb2");
    row("btn14", "QToolButton", u"重启模块"_s, none, "tlb2");
    // The trailing spaces are part of the expected text, because QCOMPARE matches exactly.
    row("btn15", "QToolButton", u"写入参数   "_s, none, "tlb2");
    row("btn1", "QToolButton", u"参数另存为"_s, none, "tlb2");
    row("btn2", "QToolButton", u"加载用户参数"_s, none, "tlb2");
    row("btn3", "QToolButton", u"恢复到出厂设置"_s, none, "tlb2");

    row("grp1", "QGroupBox", u"网口设置"_s, none, "ts3");
    // For fields, the fourth column is the text of the label that has the field as its buddy, not
    // any text of the field itself.
    row("cbbModule_List", "QComboBox", none, u"在线设备："_s, "grp1");
    row("edtModule_IP", "QLineEdit", none, u"模块地址："_s, "grp1");
    row("edtModule_Subnet", "QLineEdit", none, u"子网掩码："_s, "grp1");
    row("edtModule_MAC", "QLineEdit", none, u"Mac地址："_s, "grp1");
    row("edtModule_GateWay", "QLineEdit", none, u"默认网关："_s, "grp1");
    row("edtModule_DNS1", "QLineEdit", none, u"DNS1："_s, "grp1");
    row("edtModule_DNS2", "QLineEdit", none, u"DNS2："_s, "grp1");
    // The checkbox is checked for both its own caption and a separate buddy label.
    row("chk_DHCP_EN", "QCheckBox", u"DHCP Enabled"_s, u"DHCP:"_s, "grp1");
    row("edtModule_Version", "QLineEdit", none, u"版本号："_s, "grp1");
    // No text, no buddy label, and only the ancestry check; remoteAddressIsHiddenAndReadOnly
    // covers its state.
    row("UDP_RemoteIP", "QLineEdit", none, none, "grp1");
    row("lblMacNote", "QLabel", u"注：MAC地址第一个字节必须为偶数。"_s, none, "grp1");

    row("pgc1", "QTabWidget", none, none, "ts3");
    row("ts1", "QWidget", u"端口1"_s, none, "pgc1");
    row("ts2", "QWidget", u"端口2"_s, none, "pgc1");
    row("edtUart_UID1", "QLineEdit", none, u"端口ID："_s, "ts1");
    row("edtUart_UID2", "QLineEdit", none, u"端口ID："_s, "ts2");
    row("cbbBandRate1", "QComboBox", none, u"端口速率："_s, "ts1");
    row("cbbParity2", "QComboBox", none, u"校验/数据/停止："_s, "ts2");
    // These combos must have no buddy label at all; BuddyText must come back empty for them.
    row("cbbData_bits1", "QComboBox", none, none, "ts1");
    row("cbbStop_bits2", "QComboBox", none, none, "ts2");
    row("cbbWK1", "QComboBox", none, u"工作模式："_s, "ts1");
    row("edtDesc_IP2", "QLineEdit", none, u"目标IP："_s, "ts2");
    row("edtDesc_Port1", "QLineEdit", none, u"目标端口："_s, "ts1");
    row("edtLocal_Port2", "QLineEdit", none, u"本地端口："_s, "ts2");
    row("edtDelaytime1", "QLineEdit", none, u"延时时间："_s, "ts1");

    // The S7 fields sit inside the panel the window shows only for the S7 mode.
    row("pnl_DB", "QFrame", none, none, "ts1");
    // The rows below alternate between suffix 1 in pnl_DB and suffix 2 in pnl1, which ties each
    // numbered field to its own port page.
    row("pnl1", "QFrame", none, none, "ts2");
    row("cbbConnType1", "QComboBox", none, u"连接类型："_s, "pnl_DB");
    row("edtRack2", "QLineEdit", none, u"Rack："_s, "pnl1");
    row("edtSlot1", "QLineEdit", none, u"Slot："_s, "pnl_DB");
    row("edtDB_Number2", "QLineEdit", none, u"PLC DB号："_s, "pnl1");
    row("edtS7_Interval1", "QLineEdit", none, u"循环周期："_s, "pnl_DB");
    row("edtDB_Start2", "QLineEdit", none, u"起始地址："_s, "pnl1");
    row("edtDB_Length1", "QLineEdit", none, u"长度："_s, "pnl_DB");
    row("edtCmd_Count2", "QLineEdit", none, u"指令数量："_s, "pnl1");
    // For these labels the third column is checked through the label's own text. The fourth column
    // is empty, so no other label may have them as its buddy.
    row("lblDB_Start1", "QLabel", u"起始地址："_s, none, "pnl_DB");
    row("lblDB_Length2", "QLabel", u"长度："_s, none, "pnl1");
    row("lblCmd_Count1", "QLabel", u"指令数量："_s, none, "pnl_DB");
    row("lblCmd_Count2", "QLabel", u"指令数量："_s, none, "pnl1");

    // The drawing group box must have an empty title.
    row("GroupBox1", "QGroupBox", none, none, "ts3");
    row("lv1", "QTableView", none, none, "ts4");
    row("tlb1", "QToolBar", none, none, "ts4");
    row("pb1", "QProgressBar", none, none, "ts4");
    row("pnlUpgradeHost", "QWidget", none, none, "ts5");

    // An empty fifth column skips the ancestry check, so these rows only require the object to
    // exist somewhere in the window.
    row("stat1", "QStatusBar", none, none, "");
    row("stat1_panel0", "QLabel", none, none, "stat1");
    // The middle panel must be exactly a QWidget, while the panels on either side are QLabels.
    row("stat1_panel1", "QWidget", none, none, "stat1");
    row("stat1_panel2", "QLabel", none, none, "stat1");
}

// Checks one row. The class name is compared exactly, so a subclass of the expected class fails
// the row.
void TestMainWindowUi::widgets() {
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, text);
    QFETCH(QString, label);
    QFETCH(QString, inside);

    QObject *object = Find(name);
    QVERIFY2(object != nullptr, qPrintable(name));
    QCOMPARE(QString::fromLatin1(object->metaObject()->className()), className);
    QCOMPARE(ShownText(object), text);
    // Non-widgets such as QAction skip the buddy check, so their label column is never read.
    if (auto *widget = qobject_cast<QWidget *>(object))
        QCOMPARE(BuddyText(widget), label);
    if (!inside.isEmpty())
        QVERIFY2(IsInside(object, inside), qPrintable(name + " not inside " + inside));
}

// Tool tips are compared character for character, embedded line breaks included.
void TestMainWindowUi::toolTips_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("toolTip");

    // The port-ID and delay texts are each shared by two fields, one on each port page.
    const QString portId = u"端口地址在Modbus TCP CLient 模式下使用，\n"
                           "如果设为0将忽略掉Modbus的站地址，如果\n"
                           "不为0则必须与端口ID一致才会进行转发。\n"
                           "一般用于服务端不能设置UID参数且需要ID\n"
                           "识别的情况。"_s;
    const QString delay = u"延时时间：部分从站在传输数据时，因相邻字节之间的时间较长，\n"
                          "会影响网关对数据帧的判断，适当调整该时间0-50ms。"_s;

    QTest::newRow("btn14") << u"btn14"_s << u"重启模块"_s;
    QTest::newRow("btn15") << u"btn15"_s << u"写入数据到模块"_s;
    QTest::newRow("btn1") << u"btn1"_s << u"模块参数另存为"_s;
    QTest::newRow("btn2") << u"btn2"_s << u"从文件加载模块参数"_s;
    QTest::newRow("btn3") << u"btn3"_s << u"恢复模块参数到出厂状态"_s;
    QTest::newRow("edtUart_UID1") << u"edtUart_UID1"_s << portId;
    QTest::newRow("edtUart_UID2") << u"edtUart_UID2"_s << portId;
    QTest::newRow("edtDelaytime1") << u"edtDelaytime1"_s << delay;
    QTest::newRow("edtDelaytime2") << u"edtDelaytime2"_s << delay;
}

// Fails on a missing widget before comparing, so a typo in a name shows up as a failed check
// rather than a crash.
void TestMainWindowUi::toolTips() {
    QFETCH(QString, name);
    QFETCH(QString, toolTip);
    auto *widget = Find<QWidget>(name);
    QVERIFY(widget != nullptr);
    QCOMPARE(widget->toolTip(), toolTip);
}

// Items are compared by exact text and position. Saved settings hold item indexes, such as index
// 11 of the band-rate list, so the order matters as much as the texts.
void TestMainWindowUi::lists_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("items");

    // Index 9 is the S7 mode, which the parameter-file test selects on port 2.
    QTest::newRow("cbbWK1") << u"cbbWK1"_s
                            << QStringList{u"0-None"_s,
                                           u"1-UDP_Client"_s,
                                           u"2-TCP_Client"_s,
                                           u"3-UDP_Server"_s,
                                           u"4-TCP_Server"_s,
                                           u"5-ModbusClient-RTU"_s,
                                           u"6-ModbusServer-RTU"_s,
                                           u"7-ModbusClient-ASCII"_s,
                                           u"8-ModbusServer-ASCII"_s,
                                           u"9-S7 Basic Client"_s};
    // The empty twelfth entry is a position a block may store.
    QTest::newRow("cbbBandRate2") << u"cbbBandRate2"_s
                                  << QStringList{u"1200"_s,   u"2400"_s,   u"4800"_s,   u"9600"_s,
                                                 u"19200"_s,  u"38400"_s,  u"57600"_s,  u"115200"_s,
                                                 u"128000"_s, u"256000"_s, u"512000"_s, QString()};
    // The connection-type list for the S7 panel.
    QTest::newRow("cbbConnType1") << u"cbbConnType1"_s
                                  << QStringList{u"PG"_s, u"OP"_s, u"PG BASIC"_s};
    QTest::newRow("cbbParity2") << u"cbbParity2"_s << QStringList{u"NONE"_s, u"EVEN"_s, u"ODD"_s};
    QTest::newRow("cbbData_bits1") << u"cbbData_bits1"_s << QStringList{u"8"_s, u"9"_s};
    QTest::newRow("cbbStop_bits2")
        << u"cbbStop_bits2"_s << QStringList{u"1"_s, u"0.5"_s, u"1.5"_s, u"2"_s};
    // The online-device list must start with no items at all.
    QTest::newRow("cbbModule_List") << u"cbbModule_List"_s << QStringList{};
}

void TestMainWindowUi::lists() {
    QFETCH(QString, name);
    QFETCH(QStringList, items);
    auto *combo = Find<QComboBox>(name);
    QVERIFY(combo != nullptr);
    QCOMPARE(Items(combo), items);
}

// Every combo in the window, not only those listed in lists_data, must be non-editable and start
// with no current item (index -1), so none shows a choice until one is set.
void TestMainWindowUi::listsStartEmptyAndFixed() {
    const QList<QComboBox *> combos = window_->findChildren<QComboBox *>();
    // Only a lower bound is checked; the loop then covers however many combos exist.
    QVERIFY(combos.size() >= 13);
    for (QComboBox *combo : combos) {
        QVERIFY2(!combo->isEditable(), qPrintable(combo->objectName()));
        QVERIFY2(combo->currentIndex() == -1, qPrintable(combo->objectName()));
    }
}

// Fails on the second object that carries an already seen name, anywhere in the window.
void TestMainWindowUi::designNamesAreUnique() {
    QSet<QString> seen;
    for (QObject *object : window_->findChildren<QObject *>()) {
        const QString name = object->objectName();
        // Qt names its own helpers (tab scroll buttons, stacks) the same in every instance.
        if (name.isEmpty() || name.startsWith(u"qt_"_s) ||
            qobject_cast<QTabBar *>(object->parent()) != nullptr)
            continue;
        // The message names the repeated design name.
        QVERIFY2(!seen.contains(name), qPrintable(u"duplicate "_s + name));
        seen.insert(name);
    }
}

// The remote-address field must exist but stay hidden and read-only, and the version field must be
// read-only too.
void TestMainWindowUi::remoteAddressIsHiddenAndReadOnly() {
    auto *remote = Find<QLineEdit>(u"UDP_RemoteIP"_s);
    QVERIFY(remote != nullptr);
    QVERIFY(remote->isHidden());
    QVERIFY(remote->isReadOnly());
    QVERIFY(Find<QLineEdit>(u"edtModule_Version"_s)->isReadOnly());
}

// Collects the texts of all labels in the drawing, visible or not. Each expected text only has to
// appear at least once, since several labels may share a text.
void TestMainWindowUi::drawingShowsTerminalBlock() {
    auto *drawing = Find<QGroupBox>(u"GroupBox1"_s);
    QVERIFY(drawing != nullptr);
    QStringList texts;
    for (QLabel *label : drawing->findChildren<QLabel *>())
        texts << label->text();
    // The numbered terminals 1 to 8 must each have a label.
    for (const char *expected : {"COM1", "COM2", "A1", "B1", "A2", "B2", "V+", "0V", "12-30VDC",
                                 "1", "2", "3", "4", "5", "6", "7", "8"})
        QVERIFY2(texts.contains(QLatin1String(expected)), expected);
    // The note below the drawing is matched as a whole string.
    QVERIFY(texts.contains(u"注：5--8短接，重启后恢复出厂设置。"_s));
}

// Each name in kCom2DrawingNames must exist inside the drawing, be visible relative to it, and be
// either a QLabel or exactly a QFrame.
void TestMainWindowUi::com2DrawingIsExactlyTheNineWidgets() {
    auto *drawing = Find<QGroupBox>(u"GroupBox1"_s);
    QVERIFY(drawing != nullptr);
    QList<QWidget *> com2;
    QStringList com2Texts;
    for (const char *name : tolvane::kCom2DrawingNames) {
        auto *widget = drawing->findChild<QWidget *>(QLatin1String(name));
        QVERIFY2(widget != nullptr, name);
        QVERIFY2(widget->isVisibleTo(drawing), name);
        if (auto *label = qobject_cast<QLabel *>(widget))
            com2Texts << label->text();
        else
            QCOMPARE(widget->metaObject()->className(), "QFrame");
        com2 << widget;
    }
    // Sorted so that the order of names in the list does not matter. Sorting compares code points:
    // '+' comes before '-', and digits come before letters, which gives the order of the expected
    // list.
    com2Texts.sort();
    QCOMPARE(com2Texts,
             (QStringList{u"485+"_s, u"485-"_s, u"6"_s, u"7"_s, u"A2"_s, u"B2"_s, u"COM2"_s}));

    // Hidden as the window hides them for a one-port module: no trace of COM2 stays.
    for (QWidget *widget : com2)
        widget->hide();
    // After the nine widgets are hidden, no visible label anywhere in the drawing may still carry
    // one of the COM2 texts. This also catches a duplicate label that the name list does not
    // contain.
    for (QLabel *label : drawing->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(drawing))
            continue;
        for (const char *com2Text : {"COM2", "A2", "B2", "6", "7"})
            QVERIFY2(label->text() != QLatin1String(com2Text),
                     qPrintable(label->objectName() + QLatin1Char(' ') + QLatin1String(com2Text)));
    }
    // Shows them again so that later slots, which share this window, see the drawing as it was
    // built.
    for (QWidget *widget : com2)
        widget->show();
}

// stat1 must be the window's own status bar, holding three panels of fixed width in a fixed order.
void TestMainWindowUi::statusPanels() {
    auto *bar = Find<QStatusBar>(u"stat1"_s);
    QVERIFY(bar != nullptr);
    QCOMPARE(window_->statusBar(), bar);
    const struct {
        const char *name;
        int width;
    } panels[] = {{"stat1_panel0", 205}, {"stat1_panel1", 300}, {"stat1_panel2", 50}};
    // Starting at -1 lets the first panel sit at x = 0.
    int left = -1;
    for (const auto &p : panels) {
        auto *panel = bar->findChild<QWidget *>(QLatin1String(p.name));
        QVERIFY2(panel != nullptr, p.name);
        QCOMPARE(panel->minimumWidth(), p.width);
        QCOMPARE(panel->maximumWidth(), p.width);
        QCOMPARE(panel->width(), p.width);
        QVERIFY(panel->isVisible());
        // Normal (not permanent) widgets line up from the left in the order they were added.
        QVERIFY2(panel->x() > left, p.name);
        // The last pixel column of this panel. For example, a panel at x = 2 with width 205 sets
        // left to 206, so the next panel must start at 207 or further right.
        left = panel->x() + panel->width() - 1;
    }
    // The first panel must sit near the left edge of the bar.
    QVERIFY(bar->findChild<QWidget *>(u"stat1_panel0"_s)->x() < 10);
}

// Runs the layout checks once for each port tab.
void TestMainWindowUi::settingsPageFitsFixedWidth_data() {
    QTest::addColumn<int>("port");
    QTest::newRow("port 1") << 0;
    QTest::newRow("port 2") << 1;
}

// Selects the first page of the outer tabs and the requested port tab. Processing events then lets
// the layout settle before any geometry is read.
void TestMainWindowUi::settingsPageFitsFixedWidth() {
    QFETCH(int, port);
    Find<QTabWidget>(u"pgc2"_s)->setCurrentIndex(0);
    Find<QTabWidget>(u"pgc1"_s)->setCurrentIndex(port);
    QCoreApplication::processEvents();

    // Equal minimum and maximum heights mean the window's height is fixed.
    QCOMPARE(window_->minimumHeight(), window_->maximumHeight());
    QVERIFY(window_->height() >= window_->centralWidget()->minimumSizeHint().height());

    auto *page = Find<QWidget>(u"ts3"_s);
    // Maps each widget's origin into page coordinates, so that rectangles of widgets with
    // different parents can be compared. It assumes the named widget exists.
    const auto rect = [page](const char *name) {
        auto *widget = page->findChild<QWidget *>(QLatin1String(name));
        return QRect(widget->mapTo(page, QPoint(0, 0)), widget->size());
    };
    // Requires the toolbar above the network group, then the network group, the port tabs and the
    // drawing from left to right without overlap, with the drawing ending inside the page.
    QVERIFY(rect("tlb2").bottom() < rect("grp1").top());
    QVERIFY(rect("grp1").right() < rect("pgc1").left());
    QVERIFY(rect("pgc1").right() < rect("GroupBox1").left());
    QVERIFY(rect("GroupBox1").right() < page->width());

    // No label is cut off, and every field of a port page (S7 panel included) starts at one x.
    for (QLabel *label : page->findChildren<QLabel *>()) {
        // Hidden labels are skipped here, but the buddy check below also counts hidden fields,
        // because findChildren returns them too.
        if (!label->isVisible())
            continue;
        // Wrapping labels must be tall enough for their current width; other labels must be at
        // least as wide as their size hint.
        if (label->wordWrap())
            QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                     qPrintable(label->objectName()));
        else
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->objectName()));
    }
    QWidget *portPage = Find<QTabWidget>(u"pgc1"_s)->widget(port);
    QSet<int> fieldLefts;
    for (QLabel *label : portPage->findChildren<QLabel *>())
        if (label->buddy() != nullptr)
            fieldLefts.insert(label->buddy()->mapTo(portPage, QPoint(0, 0)).x());
    // Exactly one distinct x value means every field with a buddy label on the port page starts in
    // the same column.
    QCOMPARE(fieldLefts.size(), 1);
}

// Each row gives the dialog's class name without its namespace, its object name and its title.
void TestMainWindowUi::dialogs_data() {
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");

    // The command editor and its picker are tested with the command page.
    QTest::newRow("TfrmDlg") << u"TfrmDlg"_s << u"frmDlg"_s << u"输入数据"_s;
}

// The row's class name is not used to create the dialog: a TfrmDlg is always created, and the
// fetched values are only compared against it.
void TestMainWindowUi::dialogs() {
    QFETCH(QString, className);
    QFETCH(QString, name);
    QFETCH(QString, title);

    // Parented to the window; the unique_ptr deletes the dialog when the slot ends.
    std::unique_ptr<QDialog> dialog = std::make_unique<tolvane::TfrmDlg>(window_.get());

    QCOMPARE(QString::fromLatin1(dialog->metaObject()->className()), u"tolvane::"_s + className);
    QCOMPARE(dialog->objectName(), name);
    QCOMPARE(dialog->windowTitle(), title);
    // Constructing the dialog must not show it.
    QVERIFY(!dialog->isVisible());
}

void TestMainWindowUi::inputDialogOkAccepts() {
    tolvane::TfrmDlg dialog(window_.get());
    auto *edit = dialog.findChild<QLineEdit *>(u"edt1"_s);
    QVERIFY(edit != nullptr);
    // numberField must return that same edt1 line edit.
    QCOMPARE(dialog.numberField(), edit);

    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    QVERIFY(buttons != nullptr);
    QVERIFY(buttons->button(QDialogButtonBox::Cancel) != nullptr);
    // open() shows the dialog without blocking, so the test can type and click; exec would wait
    // here for the dialog to close.
    dialog.open();
    QTest::keyClicks(edit, u"42"_s);
    buttons->button(QDialogButtonBox::Ok)->click();
    // Clicking Ok must accept the dialog and hide it, and the typed text must still be in the
    // field afterwards.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(edit->text(), u"42"_s);
}

// QTEST_MAIN creates the application, which happens after kOffscreen has set the platform.
QTEST_MAIN(TestMainWindowUi)
#include "test_main_window_ui.moc"
