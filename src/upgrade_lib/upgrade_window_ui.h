#pragma once
// Widget construction of the upgrade window. Every control carries its design name as
// objectName (tests and users' scripts know them); the window reaches them through the
// typed members below, never by looking names up.
#include <array>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QWidget;

namespace tolvane::upgrade {

class CloseUpComboBox;

struct UpgradeWindowUi {
    QFrame *pnl1 = nullptr;
    QPlainTextEdit *mmo1 = nullptr; // the log
    QGroupBox *grp3 = nullptr;
    QLineEdit *edtBinfile = nullptr;
    QPushButton *btn18 = nullptr; // "...": chooses the firmware file
    CloseUpComboBox *cbbPort1 = nullptr;
    CloseUpComboBox *cbbMemoryAddress = nullptr;
    CloseUpComboBox *cbbBlock_Size = nullptr;
    CloseUpComboBox *cbbMemorySize = nullptr;
    QPushButton *btnConnect = nullptr;
    QPushButton *btnDisconn = nullptr;
    QWidget *shp7 = nullptr;                  // the connection indicator
    QPushButton *btnUpload = nullptr;         // Read
    QPushButton *btnDownload = nullptr;       // WriteAPP
    QCheckBox *chkVerifyAfterWrite = nullptr; // "写入后校验": WriteAPP compares a read-back
    QPushButton *btn1 = nullptr;              // WriteBL
    QPushButton *btnRestart = nullptr;
    QPushButton *btn19 = nullptr;    // hidden
    QPushButton *btnReset = nullptr; // hidden
    QStatusBar *stat1 = nullptr;
    QLabel *stat1_panel0 = nullptr;
    QWidget *stat1_panel1 = nullptr; // holds pb1
    QLabel *stat1_panel2 = nullptr;
    QProgressBar *pb1 = nullptr;

    // The buttons that need an open port.
    std::array<QPushButton *, 5> actionButtons() const {
        return {btnUpload, btnDownload, btn1, btnRestart, btnReset};
    }
};

// Creates pnl1 with the log mmo1, the control group grp3, the status bar stat1 and the
// progress bar pb1 inside `form`. No behaviour, no connections.
UpgradeWindowUi BuildUpgradeWindowUi(QWidget *form);

} // namespace tolvane::upgrade
