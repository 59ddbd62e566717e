#pragma once
// Widget construction of the configuration window. The builder hands back typed pointers to
// every widget the window's handlers use; each widget also keeps its design name as objectName
// (tests and the CLI's field names go by it), but nothing looks widgets up by name at run time.
#include <array>
#include <map>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QProgressBar;
class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;
class QWidget;

namespace tolvane {

struct MainWindowUi {
    // Each member's comment gives the widget's design name (its objectName) and caption.
    QMenu *helpMenu = nullptr;        // N1 "帮助"
    QAction *exitAction = nullptr;    // N2 "退出"
    QAction *helpAction = nullptr;    // H1 "帮助&H": opens the help document
    QMenu *languageMenu = nullptr;    // "Language / 语言" (src/app/language_menu.h)
    QAction *chineseAction = nullptr; // "中文"
    QAction *englishAction = nullptr; // "English"

    QTabWidget *tabs = nullptr;     // pgc2: the window's pages
    QWidget *settingsTab = nullptr; // ts3 "通讯设置"
    QWidget *commandTab = nullptr;  // ts4 "命令表"
    QWidget *upgradeTab = nullptr;  // ts5 "固件升级": hosts the upgrade library's window
    QTabWidget *portTabs = nullptr; // pgc1: the two serial port pages

    // The settings toolbar.
    QToolButton *searchButton = nullptr;         // btn13 "搜索"
    QToolButton *rebootButton = nullptr;         // btn14 "重启模块"
    QToolButton *writeButton = nullptr;          // btn15 "写入参数"
    QToolButton *saveParametersButton = nullptr; // btn1 "参数另存为": fields to a file
    QToolButton *loadParametersButton = nullptr; // btn2 "加载用户参数": a file into the fields
    QToolButton *factoryResetButton = nullptr;   // btn3 "恢复到出厂设置"

    QComboBox *moduleList = nullptr; // cbbModule_List: the modules the last search found
    // UDP_RemoteIP (never shown): this tool's address as the shown module's block records it
    // (its configuration socket's remote IP); every datagram to the module is sent from there.
    QLineEdit *localAddressField = nullptr;
    QCheckBox *dhcpCheck = nullptr; // chk_DHCP_EN
    // The settings fields by design name (e.g. "edtDesc_IP1"), as the field table names them.
    std::map<std::string, QLineEdit *, std::less<>> edits;
    std::map<std::string, QComboBox *, std::less<>> lists;
    // Per port ([0] is port 1): the DB range fields with their labels, and the count field
    // with its label.
    std::array<std::vector<QWidget *>, 2> dbRange;
    std::array<std::vector<QWidget *>, 2> cmdCount;
    // The terminal drawing's widgets of the second serial port.
    std::vector<QWidget *> com2Drawing;

    // The command page.
    QToolBar *commandToolBar = nullptr;     // tlb1
    QTableView *commandTableView = nullptr; // lv1: the command table's rows
    QLabel *transferTargetLabel = nullptr;  // lblTarget: the module that transfers go to

    // The status bar stat1: message, progress host, last panel; and the progress bar.
    QLabel *statusText = nullptr;        // stat1_panel0
    QWidget *progressPanel = nullptr;    // stat1_panel1: holds the progress bar
    QLabel *statusEndPanel = nullptr;    // stat1_panel2
    QProgressBar *progressBar = nullptr; // pb1: a table transfer's progress
    // lblSearchFlags, after the panels: what the last search found wrong with the network
    // (empty otherwise).
    QLabel *searchFlagsLabel = nullptr;

    QLineEdit *edit(const std::string &name) const { return edits.at(name); }
};

// Creates every widget of the main window as a child of `window` (menu bar, central tab control,
// status bar). No signal connections, no behaviour.
MainWindowUi BuildMainWindowUi(QMainWindow *window);

} // namespace tolvane
