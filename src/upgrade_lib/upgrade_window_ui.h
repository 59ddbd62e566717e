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
    // Each member's comment gives the widget's design name (its objectName) and caption.
    QFrame *panel = nullptr;                      // pnl1: holds everything
    QPlainTextEdit *logView = nullptr;            // mmo1: the log
    QGroupBox *controls = nullptr;                // grp3
    QLineEdit *firmwareFileField = nullptr;       // edtBinfile
    QPushButton *chooseFileButton = nullptr;      // btn18 "...": chooses the firmware file
    CloseUpComboBox *portList = nullptr;          // cbbPort1: the serial ports
    CloseUpComboBox *startAddressList = nullptr;  // cbbMemoryAddress
    CloseUpComboBox *blockSizeList = nullptr;     // cbbBlock_Size
    CloseUpComboBox *programLengthList = nullptr; // cbbMemorySize "程序长度": KB to read back
    QPushButton *connectButton = nullptr;         // btnConnect "Connect"
    QPushButton *disconnectButton = nullptr;      // btnDisconn "Disconnect"
    QWidget *connectionIndicator = nullptr;       // shp7: green while the port is open
    QPushButton *readBackButton = nullptr;        // btnUpload "Read": module -> file
    QPushButton *writeAppButton = nullptr;        // btnDownload "WriteAPP"
    // chkVerifyAfterWrite "写入后校验": WriteAPP compares a read-back.
    QCheckBox *verifyAfterWriteCheck = nullptr;
    QPushButton *writeBootloaderButton = nullptr; // btn1 "WriteBL"
    QPushButton *restartButton = nullptr;         // btnRestart "Restart"
    QPushButton *progressStepButton = nullptr;    // btn19 "read", hidden: steps the progress bar
    QPushButton *resetButton = nullptr;           // btnReset "Reset", hidden
    QStatusBar *statusBar = nullptr;              // stat1
    QLabel *statusText = nullptr;                 // stat1_panel0
    QWidget *progressPanel = nullptr;             // stat1_panel1: holds the progress bar
    QLabel *clockText = nullptr;                  // stat1_panel2: the date and time
    QProgressBar *progressBar = nullptr;          // pb1

    // The buttons that need an open port.
    std::array<QPushButton *, 5> actionButtons() const {
        return {readBackButton, writeAppButton, writeBootloaderButton, restartButton, resetButton};
    }
};

// Creates the panel with the log, the control group, the status bar and the progress bar inside
// `form`. No behaviour, no connections.
UpgradeWindowUi BuildUpgradeWindowUi(QWidget *form);

} // namespace tolvane::upgrade
