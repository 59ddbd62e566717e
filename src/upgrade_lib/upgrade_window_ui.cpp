#include "upgrade_window_ui.h"

#include "bootloader/iap_limits.h"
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

template <typename T> T *Named(QWidget *parent, const char *name) {
    auto *w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QPushButton *Button(QWidget *parent, const char *name, const char *text) {
    auto *b = Named<QPushButton>(parent, name);
    b->setText(U(text));
    b->setMinimumWidth(80);
    return b;
}

CloseUpComboBox *List(QWidget *parent, const char *name, const QStringList &entries, int selected) {
    auto *c = Named<CloseUpComboBox>(parent, name);
    c->addItems(entries);
    c->setCurrentIndex(selected);
    return c;
}

QStringList BlockSizes() {
    QStringList sizes;
    for (const std::uint16_t size : iap::kBlockSizes)
        sizes << QString::number(size);
    return sizes;
}

QStringList MemorySizes() {
    QStringList sizes;
    for (int kb = 10; kb <= 100; kb += 5)
        sizes << QString::number(kb);
    sizes << U("110") << U("120") << QString();
    return sizes;
}

QGroupBox *BuildControls(QWidget *parent, UpgradeWindowUi &ui) {
    auto *grp3 = Named<QGroupBox>(parent, "grp3");
    ui.grp3 = grp3;
    grp3->setFixedHeight(201);
    auto *grid = new QGridLayout(grp3);
    grid->setContentsMargins(10, 6, 10, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);

    // Row 1: the firmware file.
    auto *fileLabel = Named<QLabel>(grp3, "lblBinfile");
    fileLabel->setText(U("请选择升级文件："));
    grid->addWidget(fileLabel, 0, 0, 1, 4);
    auto *fileRow = new QHBoxLayout;
    auto *edtBinfile = ui.edtBinfile = Named<QLineEdit>(grp3, "edtBinfile");
    edtBinfile->setFixedWidth(594);
    fileRow->addWidget(edtBinfile);
    auto *btn18 = ui.btn18 = Button(grp3, "btn18", "...");
    btn18->setMinimumWidth(0);
    btn18->setFixedWidth(32);
    fileRow->addWidget(btn18);
    fileRow->addStretch(1);
    grid->addLayout(fileRow, 1, 0, 1, 9);

    // Row 2: the port and the actions; rows 3 to 5: the options.
    struct Option {
        const char *label, *labelName, *list, *unit, *unitName;
        QStringList entries;
        int selected;
        CloseUpComboBox **built;
    };
    const Option options[] = {
        {"请选择端口:", "lblPort1", "cbbPort1", nullptr, nullptr, {}, -1, &ui.cbbPort1},
        {"起始地址:",
         "lblMemoryAddress",
         "cbbMemoryAddress",
         nullptr,
         nullptr,
         {U("0x08002800"), U("0x08005000"), U("0x0800A000")},
         1,
         &ui.cbbMemoryAddress},
        {"块尺寸:", "lblBlock_Size", "cbbBlock_Size", "Byte", "lblByte", BlockSizes(), 1,
         &ui.cbbBlock_Size},
        {"程序长度:", "lblMemorySize", "cbbMemorySize", "KB", "lblKB", MemorySizes(), 0,
         &ui.cbbMemorySize},
    };
    int row = 2;
    for (const Option &o : options) {
        auto *label = Named<QLabel>(grp3, o.labelName);
        label->setText(U(o.label));
        grid->addWidget(label, row, 0);
        auto *list = *o.built = List(grp3, o.list, o.entries, o.selected);
        list->setFixedWidth(row == 2 ? 150 : 108);
        grid->addWidget(list, row, 1);
        if (o.unit) {
            auto *unit = Named<QLabel>(grp3, o.unitName);
            unit->setText(U(o.unit));
            grid->addWidget(unit, row, 2);
        }
        ++row;
    }
    ui.cbbMemoryAddress->setEnabled(false);
    ui.cbbPort1->setMinimumContentsLength(12);

    // Connect, the indicator right under it, Disconnect under the indicator.
    auto *connectColumn = new QVBoxLayout;
    connectColumn->setSpacing(3);
    connectColumn->addWidget(ui.btnConnect = Button(grp3, "btnConnect", "Connect"));
    auto *shp7 = ui.shp7 = Named<QWidget>(grp3, "shp7");
    shp7->setFixedSize(74, 5);
    shp7->setAutoFillBackground(true);
    QPalette red = shp7->palette();
    red.setColor(QPalette::Window, QColor(255, 0, 0));
    shp7->setPalette(red);
    connectColumn->addWidget(shp7, 0, Qt::AlignHCenter);
    connectColumn->addWidget(ui.btnDisconn = Button(grp3, "btnDisconn", "Disconnect"));
    connectColumn->addStretch(1);
    grid->addLayout(connectColumn, 2, 3, 3, 1, Qt::AlignTop);

    grid->addWidget(ui.btnUpload = Button(grp3, "btnUpload", "Read"), 2, 4, Qt::AlignTop);
    grid->addWidget(ui.btnDownload = Button(grp3, "btnDownload", "WriteAPP"), 2, 5, Qt::AlignTop);
    // Off by default: WriteAPP then runs as it always has.
    auto *verify = ui.chkVerifyAfterWrite = Named<QCheckBox>(grp3, "chkVerifyAfterWrite");
    verify->setText(QString::fromUtf8("写入后校验"));
    verify->setToolTip(QString::fromUtf8("WriteAPP 之后重启模块，读回写入的范围并与映像比较"));
    grid->addWidget(verify, 3, 5, Qt::AlignTop);
    grid->addWidget(ui.btn1 = Button(grp3, "btn1", "WriteBL"), 2, 6, Qt::AlignTop);
    grid->addWidget(ui.btnRestart = Button(grp3, "btnRestart", "Restart"), 2, 7, Qt::AlignTop);
    auto *btn19 = ui.btn19 = Button(grp3, "btn19", "read");
    btn19->hide();
    grid->addWidget(btn19, 3, 6, Qt::AlignTop);
    auto *btnReset = ui.btnReset = Button(grp3, "btnReset", "Reset");
    btnReset->hide();
    grid->addWidget(btnReset, 3, 7, Qt::AlignTop);
    for (QPushButton *action : ui.actionButtons())
        action->setEnabled(false);

    grid->setColumnStretch(8, 1);
    grid->setRowStretch(6, 1);
    return grp3;
}

QStatusBar *BuildStatusBar(QWidget *parent, UpgradeWindowUi &ui) {
    auto *stat1 = ui.stat1 = Named<QStatusBar>(parent, "stat1");
    stat1->setSizeGripEnabled(false);
    // Panels 0 and 2 show text; panel 1 holds the progress bar.
    ui.stat1_panel0 = Named<QLabel>(stat1, "stat1_panel0");
    ui.stat1_panel1 = Named<QWidget>(stat1, "stat1_panel1");
    ui.stat1_panel2 = Named<QLabel>(stat1, "stat1_panel2");
    QWidget *panels[] = {ui.stat1_panel0, ui.stat1_panel1, ui.stat1_panel2};
    const int widths[] = {200, 300, 300};
    for (int i = 0; i < 3; ++i) {
        panels[i]->setFixedWidth(widths[i]);
        stat1->addWidget(panels[i]);
    }
    // Placed over panel 1 by the window, hidden until a transfer runs.
    auto *pb1 = ui.pb1 = Named<QProgressBar>(parent, "pb1");
    pb1->setTextVisible(false);
    pb1->hide();
    return stat1;
}

} // namespace

UpgradeWindowUi BuildUpgradeWindowUi(QWidget *form) {
    UpgradeWindowUi ui;
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    auto *pnl1 = ui.pnl1 = Named<QFrame>(form, "pnl1");
    formLayout->addWidget(pnl1);

    auto *layout = new QVBoxLayout(pnl1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *mmo1 = ui.mmo1 = Named<QPlainTextEdit>(pnl1, "mmo1");
    mmo1->setReadOnly(true);
    mmo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(mmo1, 1);
    layout->addWidget(BuildControls(pnl1, ui));
    layout->addWidget(BuildStatusBar(pnl1, ui));
    return ui;
}

} // namespace tolvane::upgrade
