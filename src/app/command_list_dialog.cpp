/*
 * Shows a modal tool dialog that lists register entries loaded from a command list file, one row
 * per entry in five fixed columns. The constructor builds the tree view, wires double-click and
 * the Enter key to picking, and then calls setUp, which lays out the header and column widths
 * before loadListFile fills the rows. Picking copies the selected row's register name, address and
 * type into the owning new-command editor and accepts the dialog.
 */
#include "command_list_dialog.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <iterator>

#include "app/new_command_dialog.h"
#include "platform/language.h"

namespace tolvane {

namespace {

// One column of the list; its position in kColumns is the column index used for both the header
// and each row's cells.
struct ColumnSpec {
    const char *caption; // translated when shown
    int width;
    Qt::Alignment alignment;
};

// The order here must match the cells array in loadListFile and the indexes 1 to 3 that
// pickCurrentEntry reads back.
const ColumnSpec kColumns[] = {
    {QT_TRANSLATE_NOOP("TfrmCommandList", "从站型号"), 100, Qt::AlignHCenter},
    {QT_TRANSLATE_NOOP("TfrmCommandList", "寄存器名称"), 160, Qt::AlignLeft},
    {QT_TRANSLATE_NOOP("TfrmCommandList", "寄存器地址"), 110, Qt::AlignHCenter},
    {QT_TRANSLATE_NOOP("TfrmCommandList", "寄存器类型"), 110, Qt::AlignHCenter},
    {QT_TRANSLATE_NOOP("TfrmCommandList", "说明"), 460, Qt::AlignLeft}};

} // namespace

TfrmCommandList::TfrmCommandList(TfrmNewCommand &editor, const QString &listFile)
    : QDialog(&editor, Qt::Tool), editor_(editor) {
    setObjectName(QStringLiteral("frmCommandList"));
    setWindowTitle(QTr("TfrmCommandList", "选择指令"));
    setModal(true);
    setFixedSize(1059, 500);

    auto *group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("grpList"));
    entriesView_ = new QTreeWidget(group);
    entriesView_->setObjectName(QStringLiteral("lv1"));
    entriesView_->setRootIsDecorated(false);
    entriesView_->setItemsExpandable(false);
    entriesView_->setUniformRowHeights(true);
    entriesView_->setAllColumnsShowFocus(true);
    entriesView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    entriesView_->setSelectionMode(QAbstractItemView::SingleSelection);
    entriesView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    entriesView_->header()->setStretchLastSection(false);
    // Report style with grid lines: a line under each row and between the columns.
    entriesView_->setStyleSheet(
        QStringLiteral("QTreeWidget::item { border-right: 1px solid #d0d0d0; "
                       "border-bottom: 1px solid #d0d0d0; }"));
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(entriesView_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);

    connect(entriesView_, &QTreeWidget::itemDoubleClicked, this, [this] { pickCurrentEntry(); });
    // The filter lets Enter and Return pick the current row the same way a double-click does.
    entriesView_->installEventFilter(this);
    setUp(listFile);
}

void TfrmCommandList::setUp(const QString &listFile) {
    entriesView_->setColumnCount(static_cast<int>(std::size(kColumns)));
    auto *header = new QTreeWidgetItem;
    for (int i = 0; i < entriesView_->columnCount(); ++i) {
        header->setText(i, QTr("TfrmCommandList", kColumns[i].caption));
        header->setTextAlignment(i, kColumns[i].alignment | Qt::AlignVCenter);
    }
    entriesView_->setHeaderItem(header);
    for (int i = 0; i < entriesView_->columnCount(); ++i)
        entriesView_->setColumnWidth(i, kColumns[i].width);
    // The rows are loaded only after the column count is set, because each row's text and
    // alignment are set per column.
    loadListFile(listFile);
}

void TfrmCommandList::loadListFile(const QString &listFile) {
    // Clearing first means that a reload replaces the old rows instead of adding to them.
    entriesView_->clear();
    entries_ = tolvane::Load_Command_List(listFile.toStdString());
    for (const CommandListEntry &e : entries_) {
        auto *item = new QTreeWidgetItem(entriesView_);
        const std::string *cells[] = {&e.slaveType, &e.name, &e.regAddress, &e.regType, &e.notes};
        // The count of 5 equals the number of entries in kColumns and in cells.
        for (int i = 0; i < 5; ++i) {
            item->setText(i, QString::fromStdString(*cells[i]));
            item->setTextAlignment(i, kColumns[i].alignment | Qt::AlignVCenter);
        }
    }
}

bool TfrmCommandList::eventFilter(QObject *watched, QEvent *event) {
    if (watched == entriesView_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            pickCurrentEntry();
            // Returning true consumes the key, so the tree view never handles it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmCommandList::pickCurrentEntry() {
    const QTreeWidgetItem *item = entriesView_->currentItem();
    // With no current row, or with a current row that is not selected, nothing is copied and the
    // dialog stays open.
    if (!item || !item->isSelected())
        return;
    // Columns 1, 2 and 3 hold the name, the address and the type, matching the order in kColumns.
    editor_.registerNameField()->setText(item->text(1));
    editor_.registerAddressField()->setText(item->text(2));
    editor_.setRegisterType(item->text(3));
    accept();
}

} // namespace tolvane
