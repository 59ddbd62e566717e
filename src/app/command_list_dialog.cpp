#include "command_list_dialog.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <iterator>

#include "app/new_command_dialog.h"

namespace tolvane {

namespace {

struct ColumnSpec {
    const char16_t *caption;
    int width;
    Qt::Alignment alignment;
};

const ColumnSpec kColumns[] = {{u"从站型号", 100, Qt::AlignHCenter},
                               {u"寄存器名称", 160, Qt::AlignLeft},
                               {u"寄存器地址", 110, Qt::AlignHCenter},
                               {u"寄存器类型", 110, Qt::AlignHCenter},
                               {u"说明", 460, Qt::AlignLeft}};

} // namespace

TfrmCommandList::TfrmCommandList(TfrmNewCommand &editor, const QString &listFile)
    : QDialog(&editor, Qt::Tool), editor_(editor) {
    setObjectName(QStringLiteral("frmCommandList"));
    setWindowTitle(QStringLiteral("选择指令"));
    setModal(true);
    setFixedSize(1059, 500);

    auto *group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("grpList"));
    lv1_ = new QTreeWidget(group);
    lv1_->setObjectName(QStringLiteral("lv1"));
    lv1_->setRootIsDecorated(false);
    lv1_->setItemsExpandable(false);
    lv1_->setUniformRowHeights(true);
    lv1_->setAllColumnsShowFocus(true);
    lv1_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv1_->setSelectionMode(QAbstractItemView::SingleSelection);
    lv1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv1_->header()->setStretchLastSection(false);
    // Report style with grid lines: a line under each row and between the columns.
    lv1_->setStyleSheet(QStringLiteral("QTreeWidget::item { border-right: 1px solid #d0d0d0; "
                                       "border-bottom: 1px solid #d0d0d0; }"));
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(lv1_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);

    connect(lv1_, &QTreeWidget::itemDoubleClicked, this, [this] { lv1DblClick(); });
    lv1_->installEventFilter(this);
    FormCreate(listFile);
}

void TfrmCommandList::FormCreate(const QString &listFile) {
    lv1_->setColumnCount(static_cast<int>(std::size(kColumns)));
    auto *header = new QTreeWidgetItem;
    for (int i = 0; i < lv1_->columnCount(); ++i) {
        header->setText(i, QString::fromUtf16(kColumns[i].caption));
        header->setTextAlignment(i, kColumns[i].alignment | Qt::AlignVCenter);
    }
    lv1_->setHeaderItem(header);
    for (int i = 0; i < lv1_->columnCount(); ++i)
        lv1_->setColumnWidth(i, kColumns[i].width);
    Load_Command_List(listFile);
}

void TfrmCommandList::Load_Command_List(const QString &ListFile) {
    lv1_->clear();
    entries_ = tolvane::Load_Command_List(ListFile.toStdString());
    for (const CommandListEntry &e : entries_) {
        auto *item = new QTreeWidgetItem(lv1_);
        const std::string *cells[] = {&e.slaveType, &e.name, &e.regAddress, &e.regType, &e.notes};
        for (int i = 0; i < 5; ++i) {
            item->setText(i, QString::fromStdString(*cells[i]));
            item->setTextAlignment(i, kColumns[i].alignment | Qt::AlignVCenter);
        }
    }
}

bool TfrmCommandList::eventFilter(QObject *watched, QEvent *event) {
    if (watched == lv1_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            lv1DblClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmCommandList::lv1DblClick() {
    const QTreeWidgetItem *item = lv1_->currentItem();
    if (!item || !item->isSelected())
        return;
    editor_.edtReg_Name()->setText(item->text(1));
    editor_.edtReg_Address()->setText(item->text(2));
    editor_.SetReg_Type(item->text(3));
    accept();
}

} // namespace tolvane
