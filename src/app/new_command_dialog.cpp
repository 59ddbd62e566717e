#include "new_command_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include "app/command_list_dialog.h"
#include "app/command_table_model.h"
#include "prompts/guarded.h"
#include "app/numeric_key_filter.h"
#include "prompts/prompts.h"
#include "protocol/module_params.h"
#include "command_table/table_transfer.h"

namespace tolvane {

namespace {

template <class W> W *Named(QWidget *parent, const char *name) {
    auto *w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QLabel *Label(QWidget *parent, const char *name, const QString &text, QWidget *buddy) {
    auto *label = Named<QLabel>(parent, name);
    label->setText(text);
    label->setBuddy(buddy);
    return label;
}

std::string Text(const QLineEdit *field) {
    return field->text().toStdString();
}

// The field's number; a text that is none is reported with the field's label in front.
std::int32_t FieldNumber(const QLineEdit *field, const char *label) {
    try {
        return TextToInt(Text(field));
    } catch (const Failure &e) {
        throw Failure(ProblemKind::InvalidInput, std::string(label) + "：" + e.what());
    }
}

} // namespace

TfrmNewCommand::TfrmNewCommand(CommandTableModel &table, QTableView &lv1, Prompts &prompts,
                               const QString &listFolder, QWidget *parent)
    : QDialog(parent), table_(table), lv1_(lv1), prompts_(prompts) {
    setObjectName(QStringLiteral("frmNewCommand"));
    setWindowTitle(QStringLiteral("新建指令"));
    setModal(true);
    BuildUi();
    picker_ = new TfrmCommandList(*this, listFolder + QStringLiteral("/CList.ini"));
    // The picker is this dialog's only way to its list; without entries it has nothing to offer.
    btn3_->setVisible(picker_->entryCount() > 0);
}

void TfrmNewCommand::BuildUi() {
    auto *group = Named<QGroupBox>(this, "grpCommand");
    group->setTitle(QStringLiteral("通讯参数"));
    auto *grid = new QGridLayout(group);
    grid->setVerticalSpacing(14);

    edtCmd_Order_ = Named<QLineEdit>(group, "edtCmd_Order");
    edtCmd_Order_->setEnabled(false);
    edtCmd_Order_->setReadOnly(true);
    edtSlave_Address_ = Named<QLineEdit>(group, "edtSlave_Address");
    edtReg_Name_ = Named<QLineEdit>(group, "edtReg_Name");
    edtReg_Address_ = Named<QLineEdit>(group, "edtReg_Address");
    edtCon_Len_ = Named<QLineEdit>(group, "edtCon_Len");
    edtCon_Len_->setFixedWidth(48);
    cbbReg_Type_ = Named<QComboBox>(group, "cbbReg_Type");
    cbbReg_Type_->addItems({QStringLiteral("只读"), QStringLiteral("读写")});
    cbbReg_Type_->setEditable(false);
    btn3_ = Named<QPushButton>(group, "btn3");
    btn3_->setText(QStringLiteral("..."));
    btn3_->setFixedWidth(40);
    btn3_->setAutoDefault(false);

    grid->addWidget(Label(group, "lblCmd_Order", QStringLiteral("指令序号："), edtCmd_Order_), 0,
                    0);
    grid->addWidget(edtCmd_Order_, 0, 1, 1, 3);
    grid->addWidget(
        Label(group, "lblSlave_Address", QStringLiteral("从站地址："), edtSlave_Address_), 1, 0);
    grid->addWidget(edtSlave_Address_, 1, 1, 1, 3);
    grid->addWidget(Label(group, "lblReg_Name", QStringLiteral("寄存器名称："), edtReg_Name_), 2,
                    0);
    grid->addWidget(edtReg_Name_, 2, 1, 1, 3);
    grid->addWidget(Label(group, "lblReg_Address", QStringLiteral("寄存器地址："), edtReg_Address_),
                    3, 0);
    grid->addWidget(edtReg_Address_, 3, 1);
    grid->addWidget(Label(group, "lblCon_Len", QStringLiteral("连续长度："), edtCon_Len_), 3, 2);
    grid->addWidget(edtCon_Len_, 3, 3);
    grid->addWidget(Label(group, "lblReg_Type", QStringLiteral("寄存器类型："), cbbReg_Type_), 4,
                    0);
    grid->addWidget(cbbReg_Type_, 4, 1, 1, 3);
    grid->addWidget(btn3_, 5, 1, Qt::AlignLeft);
    grid->setRowStretch(6, 1);

    auto *keys = new NumericKeyFilter(this);
    for (QLineEdit *field : {edtSlave_Address_, edtReg_Address_, edtCon_Len_})
        keys->attach(field);

    auto *btn1 = Named<QPushButton>(this, "btn1");
    btn1->setText(QStringLiteral("确  定 [&O]"));
    btn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    btn1->setDefault(true);
    auto *btn2 = Named<QPushButton>(this, "btn2");
    btn2->setText(QStringLiteral("取  消 [&C]"));
    btn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    btn2->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btn1);
    buttons->addWidget(btn2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(buttons);

    connect(btn1, &QPushButton::clicked, this, &TfrmNewCommand::btn1Click);
    connect(btn2, &QPushButton::clicked, this, &TfrmNewCommand::btn2Click);
    connect(btn3_, &QPushButton::clicked, this, &TfrmNewCommand::btn3Click);

    setFixedSize(343, 509); // a dialog border: not resizable
}

void TfrmNewCommand::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // A restore from minimised is the window system's show: what was typed stays.
    if (event->spontaneous())
        return;
    if (QWidget *owner = parentWidget()) {
        QRect frame = frameGeometry();
        frame.moveCenter(owner->frameGeometry().center());
        move(frame.topLeft());
    }
    FormShow();
    // Each opening starts in the first field the user fills in.
    edtSlave_Address_->setFocus(Qt::OtherFocusReason);
    edtSlave_Address_->selectAll();
}

int TfrmNewCommand::SelectedRow() const {
    const QModelIndexList rows = lv1_.selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TfrmNewCommand::FormShow() {
    Guarded(prompts_, [this] {
        const CommandTable &rows = table_.table();
        switch (Cmd_Mode) {
        case kNew:
            edtReg_Name_->clear();
            edtReg_Address_->clear();
            edtSlave_Address_->clear();
            cbbReg_Type_->setCurrentIndex(0);
            edtCon_Len_->setText(QStringLiteral("1"));
            edtCon_Len_->setEnabled(true);
            if (rows.empty()) {
                edtCmd_Order_->setText(QStringLiteral("0"));
            } else {
                const int last = static_cast<int>(rows.size()) - 1;
                lv1_.selectionModel()->setCurrentIndex(table_.index(last, 0),
                                                       QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
                edtCmd_Order_->clear();
                edtCmd_Order_->setText(
                    QString::number(static_cast<qint64>(TextToInt(rows.back().order)) + 1));
            }
            setWindowTitle(QStringLiteral("新建指令"));
            break;
        case kEdit: {
            editRow_ = SelectedRow();
            if (editRow_ < 0)
                return;
            const CommandRow &row = rows[static_cast<std::size_t>(editRow_)];
            edtCmd_Order_->setText(QString::number(TextToInt(row.order)));
            ShowRow(editRow_);
            edtCon_Len_->setText(QStringLiteral("1"));
            edtCon_Len_->setEnabled(false);
            setWindowTitle(QStringLiteral("编辑指令"));
            break;
        }
        case kCopy: {
            const int selected = SelectedRow();
            if (selected < 0)
                return;
            edtCmd_Order_->setText(QString::number(rows.size()));
            ShowRow(selected);
            edtCon_Len_->setText(QStringLiteral("1"));
            edtCon_Len_->setEnabled(true);
            setWindowTitle(QStringLiteral("复制指令"));
            break;
        }
        default:
            break;
        }
    });
}

void TfrmNewCommand::ShowRow(int index) {
    const CommandRow &row = table_.table()[static_cast<std::size_t>(index)];
    edtReg_Name_->setText(QString::fromStdString(row.name));
    edtSlave_Address_->setText(QString::fromStdString(row.slaveAddress));
    edtReg_Address_->setText(QString::fromStdString(row.regAddress));
    SetReg_Type(QString::fromStdString(row.regType));
}

void TfrmNewCommand::SetReg_Type(const QString &aType) {
    const QString type = aType.trimmed();
    if (type == QStringLiteral("只读"))
        cbbReg_Type_->setCurrentIndex(0);
    else if (type == QStringLiteral("读写"))
        cbbReg_Type_->setCurrentIndex(1);
}

bool TfrmNewCommand::AppendRun() {
    const std::int32_t count = FieldNumber(edtCon_Len_, "连续长度");
    if (count <= 0)
        return true;
    const std::int64_t first = FieldNumber(edtReg_Address_, "寄存器地址");
    // A module takes at most this many rows; a typo here must not fill memory with rows.
    const auto rows = static_cast<std::int64_t>(table_.table().size());
    const auto room = static_cast<std::int64_t>(kMaxTransferRows) - rows;
    if (count > room) {
        prompts_.Information(QStringLiteral("连续长度 %1 太大：指令表最多 %2 行，现有 %3 行，"
                                            "最多还能添加 %4 行。")
                                 .arg(count)
                                 .arg(kMaxTransferRows)
                                 .arg(rows)
                                 .arg(std::max<std::int64_t>(room, 0)));
        edtCon_Len_->setFocus();
        edtCon_Len_->selectAll();
        return false;
    }
    const CommandFields fields{
        Text(edtReg_Name_), Text(edtSlave_Address_), {}, cbbReg_Type_->currentText().toStdString()};
    for (std::int32_t i = 0; i < count; ++i)
        table_.AppendRecord(fields, std::to_string(first + i));
    return true;
}

void TfrmNewCommand::btn1Click() {
    Guarded(prompts_, [this] {
        if (Cmd_Mode == kNew || Cmd_Mode == kCopy) {
            if (!AppendRun())
                return;
        } else if (Cmd_Mode == kEdit) {
            // The row selected when the dialog opened, whatever its order number says: a table
            // opened from a file may be numbered otherwise than by position.
            table_.EditItem(editRow_,
                            {Text(edtReg_Name_), Text(edtSlave_Address_), Text(edtReg_Address_),
                             cbbReg_Type_->currentText().toStdString()});
        }
        table_.Sort();
        accept();
    });
}

void TfrmNewCommand::btn2Click() {
    reject();
}

void TfrmNewCommand::btn3Click() {
    picker_->exec();
}

} // namespace tolvane
