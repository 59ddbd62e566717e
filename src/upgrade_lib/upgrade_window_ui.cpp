/*
 * Builds the upgrade window's widgets and returns them in an UpgradeWindowUi for the window to
 * wire up. BuildUpgradeWindowUi fills the form with a frame holding three stacked parts: the log
 * view, the controls group from BuildControls, and the status bar from BuildStatusBar. Each
 * builder stores every widget it creates in the struct's pointer as it goes, so the returned
 * struct holds them all. Each widget gets an object name. The buttons from ui.actionButtons()
 * start disabled, the start address list is locked, and the progress bar starts hidden.
 */
#include "upgrade_window_ui.h"

#include "bootloader/iap_limits.h"
#include "platform/language.h"
#include "upgrade_lib/close_up_combo_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace tolvane::upgrade {

namespace {

QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// Creates a T owned by `parent`, so Qt deletes it along with the parent, and sets its object name
// from the Latin-1 `name`.
template <typename T> T *Named(QWidget *parent, const char *name) {
    auto *w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Every button gets a minimum width of 80; the file chooser resets this to 0 so that its fixed
// width of 32 applies.
QPushButton *Button(QWidget *parent, const char *name, const char *text) {
    auto *b = Named<QPushButton>(parent, name);
    b->setText(U(text));
    b->setMinimumWidth(80);
    return b;
}

// An index of -1 leaves the list with no selection, as the port list does with its empty entries.
CloseUpComboBox *List(QWidget *parent, const char *name, const QStringList &entries, int selected) {
    auto *c = Named<CloseUpComboBox>(parent, name);
    c->addItems(entries);
    c->setCurrentIndex(selected);
    return c;
}

// One entry per value of iap::kBlockSizes, in that order, so a list index maps straight back to
// the same table.
QStringList BlockSizes() {
    QStringList sizes;
    for (const std::uint16_t size : iap::kBlockSizes)
        sizes << QString::number(size);
    return sizes;
}

// 10 to 100 in steps of 5 gives 19 entries, then 110, 120 and one empty entry, 22 in all; the
// option table selects index 0, "10".
QStringList MemorySizes() {
    QStringList sizes;
    for (int kb = 10; kb <= 100; kb += 5)
        sizes << QString::number(kb);
    sizes << U("110") << U("120") << QString();
    return sizes;
}

QGroupBox *BuildControls(QWidget *parent, UpgradeWindowUi &ui) {
    auto *controls = Named<QGroupBox>(parent, "grp3");
    ui.controls = controls;
    controls->setFixedHeight(201);
    auto *grid = new QGridLayout(controls);
    grid->setContentsMargins(10, 6, 10, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);

    // Row 1: the firmware file.
    auto *fileLabel = Named<QLabel>(controls, "lblBinfile");
    fileLabel->setText(QTr("TfrmUpgrade", "请选择升级文件："));
    grid->addWidget(fileLabel, 0, 0, 1, 4);
    auto *fileRow = new QHBoxLayout;
    auto *firmwareFileField = ui.firmwareFileField = Named<QLineEdit>(controls, "edtBinfile");
    firmwareFileField->setFixedWidth(594);
    fileRow->addWidget(firmwareFileField);
    auto *chooseFileButton = ui.chooseFileButton = Button(controls, "btn18", "...");
    chooseFileButton->setMinimumWidth(0);
    chooseFileButton->setFixedWidth(32);
    fileRow->addWidget(chooseFileButton);
    fileRow->addStretch(1);
    grid->addLayout(fileRow, 1, 0, 1, 9);

    // Row 2: the port and the actions; rows 3 to 5: the options.
    struct Option {
        // `label` is only a translation key, translated when the label is made; a null `unit`
        // means the row has no unit label.
        const char *label, *labelName, *list, *unit, *unitName;
        QStringList entries;
        int selected;
        CloseUpComboBox **built;
    };
    // QT_TRANSLATE_NOOP marks the texts for the translation tools without translating them here.
    const Option options[] = {
        {QT_TRANSLATE_NOOP("TfrmUpgrade", "请选择端口:"),
         "lblPort1",
         "cbbPort1",
         nullptr,
         nullptr,
         {},
         -1,
         &ui.portList},
        {QT_TRANSLATE_NOOP("TfrmUpgrade", "起始地址:"),
         "lblMemoryAddress",
         "cbbMemoryAddress",
         nullptr,
         nullptr,
         {U("0x08002800"), U("0x08005000"), U("0x0800A000")},
         1,
         &ui.startAddressList},
        {QT_TRANSLATE_NOOP("TfrmUpgrade", "块尺寸:"), "lblBlock_Size", "cbbBlock_Size", "Byte",
         "lblByte", BlockSizes(), 1, &ui.blockSizeList},
        {QT_TRANSLATE_NOOP("TfrmUpgrade", "程序长度:"), "lblMemorySize", "cbbMemorySize", "KB",
         "lblKB", MemorySizes(), 0, &ui.programLengthList},
    };
    // The options fill rows 2 to 5 in table order: port, start address, block size, program
    // length.
    int row = 2;
    for (const Option &o : options) {
        auto *label = Named<QLabel>(controls, o.labelName);
        label->setText(QTr("TfrmUpgrade", o.label));
        grid->addWidget(label, row, 0);
        // Stores the list through the option's pointer into the matching ui field, so the struct
        // sees each list as soon as it is made.
        auto *list = *o.built = List(controls, o.list, o.entries, o.selected);
        // Only row 2, the port list, is 150 wide; the other lists are 108.
        list->setFixedWidth(row == 2 ? 150 : 108);
        grid->addWidget(list, row, 1);
        if (o.unit) {
            auto *unit = Named<QLabel>(controls, o.unitName);
            unit->setText(U(o.unit));
            grid->addWidget(unit, row, 2);
        }
        ++row;
    }
    // The start address stays fixed at its selected entry, 0x08005000 (index 1).
    ui.startAddressList->setEnabled(false);
    ui.portList->setMinimumContentsLength(12);

    // Connect, the indicator right under it, Disconnect under the indicator.
    auto *connectColumn = new QVBoxLayout;
    connectColumn->setSpacing(3);
    connectColumn->addWidget(ui.connectButton = Button(controls, "btnConnect", "Connect"));
    auto *connectionIndicator = ui.connectionIndicator = Named<QWidget>(controls, "shp7");
    connectionIndicator->setFixedSize(74, 5);
    connectionIndicator->setAutoFillBackground(true);
    // The indicator starts red; the indicator timer's step later sets its colour from the
    // connection.
    QPalette red = connectionIndicator->palette();
    red.setColor(QPalette::Window, QColor(255, 0, 0));
    connectionIndicator->setPalette(red);
    connectColumn->addWidget(connectionIndicator, 0, Qt::AlignHCenter);
    connectColumn->addWidget(ui.disconnectButton = Button(controls, "btnDisconn", "Disconnect"));
    connectColumn->addStretch(1);
    // The Connect column spans rows 2 to 4 of column 3 and sits at the top of that span.
    grid->addLayout(connectColumn, 2, 3, 3, 1, Qt::AlignTop);

    grid->addWidget(ui.readBackButton = Button(controls, "btnUpload", "Read"), 2, 4, Qt::AlignTop);
    grid->addWidget(ui.writeAppButton = Button(controls, "btnDownload", "WriteAPP"), 2, 5,
                    Qt::AlignTop);
    // Off by default: WriteAPP then runs as it always has.
    auto *verify = ui.verifyAfterWriteCheck = Named<QCheckBox>(controls, "chkVerifyAfterWrite");
    verify->setText(QTr("TfrmUpgrade", "写入后校验"));
    verify->setToolTip(QTr("TfrmUpgrade", "WriteAPP 之后重启模块，读回写入的范围并与映像比较"));
    grid->addWidget(verify, 3, 5, Qt::AlignTop);
    grid->addWidget(ui.writeBootloaderButton = Button(controls, "btn1", "WriteBL"), 2, 6,
                    Qt::AlignTop);
    grid->addWidget(ui.restartButton = Button(controls, "btnRestart", "Restart"), 2, 7,
                    Qt::AlignTop);
    // Hidden, as is Reset below, but each still takes its grid cell.
    auto *progressStepButton = ui.progressStepButton = Button(controls, "btn19", "read");
    progressStepButton->hide();
    grid->addWidget(progressStepButton, 3, 6, Qt::AlignTop);
    auto *resetButton = ui.resetButton = Button(controls, "btnReset", "Reset");
    resetButton->hide();
    grid->addWidget(resetButton, 3, 7, Qt::AlignTop);
    for (QPushButton *action : ui.actionButtons())
        action->setEnabled(false);

    // Column 8 and row 6 take all the spare space, which keeps the controls packed at the
    // top-left.
    grid->setColumnStretch(8, 1);
    grid->setRowStretch(6, 1);
    return controls;
}

QStatusBar *BuildStatusBar(QWidget *parent, UpgradeWindowUi &ui) {
    auto *statusBar = ui.statusBar = Named<QStatusBar>(parent, "stat1");
    statusBar->setSizeGripEnabled(false);
    // Panels 0 and 2 show text; panel 1 holds the progress bar.
    ui.statusText = Named<QLabel>(statusBar, "stat1_panel0");
    ui.progressPanel = Named<QWidget>(statusBar, "stat1_panel1");
    ui.clockText = Named<QLabel>(statusBar, "stat1_panel2");
    QWidget *panels[] = {ui.statusText, ui.progressPanel, ui.clockText};
    // The widths of panels 0, 1 and 2 in order: 200, 300 and 300.
    const int widths[] = {200, 300, 300};
    for (int i = 0; i < 3; ++i) {
        panels[i]->setFixedWidth(widths[i]);
        statusBar->addWidget(panels[i]);
    }
    // Placed over panel 1 by the window, hidden until a transfer runs.
    auto *progressBar = ui.progressBar = Named<QProgressBar>(parent, "pb1");
    progressBar->setTextVisible(false);
    progressBar->hide();
    return statusBar;
}

} // namespace

UpgradeWindowUi BuildUpgradeWindowUi(QWidget *form) {
    UpgradeWindowUi ui;
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    auto *panel = ui.panel = Named<QFrame>(form, "pnl1");
    formLayout->addWidget(panel);

    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *logView = ui.logView = Named<QPlainTextEdit>(panel, "mmo1");
    logView->setReadOnly(true);
    logView->setLineWrapMode(QPlainTextEdit::NoWrap);
    // With no line wrap, long log lines scroll sideways instead of wrapping.
    logView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    logView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Stretch 1 gives the log all the spare height, since the controls have a fixed height.
    layout->addWidget(logView, 1);
    layout->addWidget(BuildControls(panel, ui));
    layout->addWidget(BuildStatusBar(panel, ui));
    return ui;
}

} // namespace tolvane::upgrade
