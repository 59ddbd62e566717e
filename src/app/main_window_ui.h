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
    QMenu *N1 = nullptr;   // 帮助
    QAction *N2 = nullptr; // 退出
    QAction *H1 = nullptr; // 帮助&H

    QTabWidget *pgc2 = nullptr; // the window's pages
    QWidget *ts3 = nullptr;     // 通讯设置
    QWidget *ts4 = nullptr;     // 命令表
    QWidget *ts5 = nullptr;     // 固件升级
    QTabWidget *pgc1 = nullptr; // the two port pages

    // The settings toolbar.
    QToolButton *btn13 = nullptr, *btn14 = nullptr, *btn15 = nullptr, *btn1 = nullptr,
                *btn2 = nullptr, *btn3 = nullptr;

    QComboBox *cbbModule_List = nullptr;
    QLineEdit *UDP_RemoteIP = nullptr;
    QCheckBox *chk_DHCP_EN = nullptr;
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
    QToolBar *tlb1 = nullptr;
    QTableView *lv1 = nullptr;
    QLabel *lblTarget = nullptr; // the module that transfers go to

    // The status bar: message, progress host, last panel; and the progress bar.
    QLabel *stat1_panel0 = nullptr;
    QWidget *stat1_panel1 = nullptr;
    QLabel *stat1_panel2 = nullptr;
    QProgressBar *pb1 = nullptr;
    // After the panels: what the last search found wrong with the network (empty otherwise).
    QLabel *lblSearchFlags = nullptr;

    QLineEdit *edit(const std::string &name) const { return edits.at(name); }
};

// Creates every widget of the main window as a child of `window` (menu bar, central tab control,
// status bar). No signal connections, no behaviour.
MainWindowUi BuildMainWindowUi(QMainWindow *window);

} // namespace tolvane
