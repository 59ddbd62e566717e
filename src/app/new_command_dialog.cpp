/*
 * Runs one modal dialog that adds, edits or copies rows of a CommandTableModel, using the page's
 * QTableView only to read and set the selection. The page sets `mode` and shows the dialog;
 * showEvent centres it on its owner and calls fillForMode, which fills the fields from the
 * selected row or computes the next order number and, for an edit, records editRow_. onOkClicked
 * then checks the numbers through FieldNumber and RefuseUnfit, and either appends a run of rows or
 * replaces editRow_, then sorts the table. editRow_ is state shared between the two steps, so an
 * edit depends on fillForMode having run at this showing.
 */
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
#include "platform/language.h"

namespace tolvane {

namespace {

// Creates the widget as a Qt child of `parent`, so the parent deletes it, and gives it the design
// name as objectName, which tests and field lookups go by.
template <class W> W *Named(QWidget *parent, const char *name) {
    auto *w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The buddy ties the label to the field it captions, so the label's mnemonic, if its text has one,
// moves the focus to that field.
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
std::int32_t FieldNumber(const QLineEdit *field, const QString &label) {
    // TextToInt throws Failure for text that is not a number; the catch below rethrows it with the
    // label in front, e.g. "连续长度：<message>", keeping the InvalidInput kind.
    try {
        return TextToInt(Text(field));
    } catch (const Failure &e) {
        throw Failure(
            ProblemKind::InvalidInput,
            QTr("TfrmNewCommand", "%1：%2").arg(label, QString::fromUtf8(e.what())).toStdString());
    }
}

} // namespace

TfrmNewCommand::TfrmNewCommand(CommandTableModel &table, QTableView &tableView, Prompts &prompts,
                               const QString &listFolder, QWidget *parent)
    : QDialog(parent), table_(table), tableView_(tableView), prompts_(prompts) {
    setObjectName(QStringLiteral("frmNewCommand"));
    setWindowTitle(QTr("TfrmNewCommand", "新建指令"));
    setModal(true);
    // BuildUi must come first: the line after the picker is created dereferences pickButton_,
    // which only BuildUi creates.
    BuildUi();
    // The picker's list file is always "CList.ini" directly inside listFolder.
    picker_ = new TfrmCommandList(*this, listFolder + QStringLiteral("/CList.ini"));
    // The picker is this dialog's only way to its list; without entries it has nothing to offer.
    pickButton_->setVisible(picker_->entryCount() > 0);
}

void TfrmNewCommand::BuildUi() {
    auto *group = Named<QGroupBox>(this, "grpCommand");
    group->setTitle(QTr("TfrmNewCommand", "通讯参数"));
    auto *grid = new QGridLayout(group);
    grid->setVerticalSpacing(14);

    orderField_ = Named<QLineEdit>(group, "edtCmd_Order");
    // The order number is computed by fillForMode, never typed, so the field is both disabled and
    // read-only.
    orderField_->setEnabled(false);
    orderField_->setReadOnly(true);
    slaveAddressField_ = Named<QLineEdit>(group, "edtSlave_Address");
    registerNameField_ = Named<QLineEdit>(group, "edtReg_Name");
    registerAddressField_ = Named<QLineEdit>(group, "edtReg_Address");
    runLengthField_ = Named<QLineEdit>(group, "edtCon_Len");
    runLengthField_->setFixedWidth(48);
    registerTypeList_ = Named<QComboBox>(group, "cbbReg_Type");
    // The shown name translates; the table and its file keep the Chinese value.
    registerTypeList_->addItem(QTr("TfrmNewCommand", "只读"), QTr("TfrmNewCommand", "只读"));
    registerTypeList_->addItem(QTr("TfrmNewCommand", "读写"), QTr("TfrmNewCommand", "读写"));
    registerTypeList_->setEditable(false);
    pickButton_ = Named<QPushButton>(group, "btn3");
    pickButton_->setText(QStringLiteral("..."));
    pickButton_->setFixedWidth(40);
    pickButton_->setAutoDefault(false);

    // Four columns: a caption in column 0 and its field spanning columns 1-3, except row 3, where
    // the register address and the run length share the row.
    grid->addWidget(Label(group, "lblCmd_Order", QTr("TfrmNewCommand", "指令序号："), orderField_),
                    0, 0);
    grid->addWidget(orderField_, 0, 1, 1, 3);
    grid->addWidget(
        Label(group, "lblSlave_Address", QTr("TfrmNewCommand", "从站地址："), slaveAddressField_),
        1, 0);
    grid->addWidget(slaveAddressField_, 1, 1, 1, 3);
    grid->addWidget(
        Label(group, "lblReg_Name", QTr("TfrmNewCommand", "寄存器名称："), registerNameField_), 2,
        0);
    grid->addWidget(registerNameField_, 2, 1, 1, 3);
    grid->addWidget(Label(group, "lblReg_Address", QTr("TfrmNewCommand", "寄存器地址："),
                          registerAddressField_),
                    3, 0);
    grid->addWidget(registerAddressField_, 3, 1);
    grid->addWidget(
        Label(group, "lblCon_Len", QTr("TfrmNewCommand", "连续长度："), runLengthField_), 3, 2);
    grid->addWidget(runLengthField_, 3, 3);
    grid->addWidget(
        Label(group, "lblReg_Type", QTr("TfrmNewCommand", "寄存器类型："), registerTypeList_), 4,
        0);
    grid->addWidget(registerTypeList_, 4, 1, 1, 3);
    grid->addWidget(pickButton_, 5, 1, Qt::AlignLeft);
    // The empty row 6 takes the spare height of the fixed-size dialog, so the fields stay packed
    // at the top.
    grid->setRowStretch(6, 1);

    // Only these three fields are filtered; the register name takes any text, and the order field
    // cannot be typed in.
    auto *keys = new NumericKeyFilter(this);
    for (QLineEdit *field : {slaveAddressField_, registerAddressField_, runLengthField_})
        keys->attach(field);

    auto *okButton = Named<QPushButton>(this, "btn1");
    okButton->setText(QTr("TfrmNewCommand", "确  定 [&O]"));
    okButton->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    // OK is the default button, and Cancel and "..." are not auto-default, so Enter in any field
    // presses OK.
    okButton->setDefault(true);
    auto *cancelButton = Named<QPushButton>(this, "btn2");
    cancelButton->setText(QTr("TfrmNewCommand", "取  消 [&C]"));
    cancelButton->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    cancelButton->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(buttons);

    connect(okButton, &QPushButton::clicked, this, &TfrmNewCommand::onOkClicked);
    connect(cancelButton, &QPushButton::clicked, this, &TfrmNewCommand::onCancelClicked);
    connect(pickButton_, &QPushButton::clicked, this, &TfrmNewCommand::onPickClicked);

    setFixedSize(343, 509); // a dialog border: not resizable
}

// The base handler runs first; each programmatic show then re-centres the dialog and refills the
// fields, so a mode set just before show() takes effect.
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
    fillForMode();
    // Each opening starts in the first field the user fills in.
    slaveAddressField_->setFocus(Qt::OtherFocusReason);
    // The existing slave address is selected, so typing replaces it.
    slaveAddressField_->selectAll();
}

// selectedRows() returns only rows whose every column is selected; with several rows selected, the
// first one in the selection model's list is used.
int TfrmNewCommand::SelectedRow() const {
    const QModelIndexList rows = tableView_.selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TfrmNewCommand::fillForMode() {
    // The body runs under Guarded, as onOkClicked's does; a return inside the lambda only ends the
    // lambda.
    Guarded(prompts_, [this] {
        const CommandTable &rows = table_.table();
        switch (mode) {
        // New row: the fields are cleared, and the order number is one past the last row's, e.g.
        // last order "7" gives "8", or "0" for an empty table. The last row is also made current
        // and selected.
        case kNew:
            registerNameField_->clear();
            registerAddressField_->clear();
            slaveAddressField_->clear();
            registerTypeList_->setCurrentIndex(0);
            runLengthField_->setText(QStringLiteral("1"));
            runLengthField_->setEnabled(true);
            if (rows.empty()) {
                orderField_->setText(QStringLiteral("0"));
            } else {
                const int last = static_cast<int>(rows.size()) - 1;
                tableView_.selectionModel()->setCurrentIndex(table_.index(last, 0),
                                                             QItemSelectionModel::ClearAndSelect |
                                                                 QItemSelectionModel::Rows);
                orderField_->clear();
                // Widening to qint64 keeps the +1 from overflowing when the last order is the
                // int32 maximum.
                orderField_->setText(
                    QString::number(static_cast<qint64>(TextToInt(rows.back().order)) + 1));
            }
            setWindowTitle(QTr("TfrmNewCommand", "新建指令"));
            break;
        case kEdit: {
            // Stored here for onOkClicked. With no row selected the lambda returns, and the fields
            // keep what the previous showing left in them.
            editRow_ = SelectedRow();
            if (editRow_ < 0)
                return;
            const CommandRow &row = rows[static_cast<std::size_t>(editRow_)];
            orderField_->setText(QString::number(TextToInt(row.order)));
            ShowRow(editRow_);
            // An edit replaces exactly one row, so the run length is pinned at 1 and cannot be
            // changed.
            runLengthField_->setText(QStringLiteral("1"));
            runLengthField_->setEnabled(false);
            setWindowTitle(QTr("TfrmNewCommand", "编辑指令"));
            break;
        }
        // Copy: the selected row's values, with the order number equal to the row count (e.g. 5
        // rows give "5"), not the last row's order plus one. The run length stays editable, so a
        // copy can append a run.
        case kCopy: {
            const int selected = SelectedRow();
            if (selected < 0)
                return;
            orderField_->setText(QString::number(rows.size()));
            ShowRow(selected);
            runLengthField_->setText(QStringLiteral("1"));
            runLengthField_->setEnabled(true);
            setWindowTitle(QTr("TfrmNewCommand", "复制指令"));
            break;
        }
        // Any other mode value leaves the fields as they are.
        default:
            break;
        }
    });
}

// `index` must be a valid row position; the table is indexed without a check.
void TfrmNewCommand::ShowRow(int index) {
    const CommandRow &row = table_.table()[static_cast<std::size_t>(index)];
    registerNameField_->setText(QString::fromStdString(row.name));
    slaveAddressField_->setText(QString::fromStdString(row.slaveAddress));
    registerAddressField_->setText(QString::fromStdString(row.regAddress));
    setRegisterType(QString::fromStdString(row.regType));
}

// Surrounding spaces are ignored; a type with no matching item data leaves the current choice
// unchanged.
void TfrmNewCommand::setRegisterType(const QString &aType) {
    const QString type = aType.trimmed();
    const int index = registerTypeList_->findData(type);
    if (index >= 0)
        registerTypeList_->setCurrentIndex(index);
}

bool TfrmNewCommand::AppendRun() {
    const std::int32_t count = FieldNumber(runLengthField_, QTr("TfrmNewCommand", "连续长度"));
    // A zero or negative length appends nothing but reports success, so onOkClicked still sorts
    // and closes the dialog.
    if (count <= 0)
        return true;
    // Held as int64, so first + i cannot overflow int32 for a start address near its maximum.
    const std::int64_t first =
        FieldNumber(registerAddressField_, QTr("TfrmNewCommand", "寄存器地址"));
    // A module takes at most this many rows; a typo here must not fill memory with rows.
    const auto rows = static_cast<std::int64_t>(table_.table().size());
    // e.g. with 10 rows present, at most kMaxTransferRows − 10 more fit. The message reports
    // max(room, 0), so a table already over the limit shows 0.
    const auto room = static_cast<std::int64_t>(kMaxTransferRows) - rows;
    if (count > room) {
        prompts_.Information(QTr("TfrmNewCommand",
                                 "连续长度 %1 太大：指令表最多 %2 行，现有 %3 行，"
                                 "最多还能添加 %4 行。")
                                 .arg(count)
                                 .arg(kMaxTransferRows)
                                 .arg(rows)
                                 .arg(std::max<std::int64_t>(room, 0)));
        runLengthField_->setFocus();
        runLengthField_->selectAll();
        return false;
    }
    // The register address is left empty here; each appended row gets its own address from the
    // run.
    const CommandFields fields{Text(registerNameField_),
                               Text(slaveAddressField_),
                               {},
                               registerTypeList_->currentData().toString().toStdString()};
    // The whole run is built and checked before anything is appended: if one address is out of
    // range, no row is added. E.g. start 65530 with length 10 gives 65530…65539; the last four
    // exceed 65535, so the run is refused.
    CommandTable run;
    for (std::int32_t i = 0; i < count; ++i)
        run.push_back({"0", fields.name, fields.slaveAddress, std::to_string(first + i), {}});
    if (RefuseUnfit(run))
        return false;
    for (const CommandRow &row : run)
        table_.AppendRecord(fields, row.regAddress);
    return true;
}

// Only the first unfit cell is reported. For a run of register addresses, the message names the
// whole span, e.g. "连续 10 个寄存器地址 65530 到 65539", rather than the single value.
bool TfrmNewCommand::RefuseUnfit(const CommandTable &rows) {
    const std::vector<UnfitCell> unfit = UnfitCells(rows);
    if (unfit.empty())
        return false;
    const UnfitCell &first = unfit.front();
    const bool slave = first.cell == NumberCell::SlaveAddress;
    QString what = QTr("TfrmNewCommand", "%1 %2")
                       .arg(QString::fromStdString(NumberCellCaption(first.cell)),
                            QString::fromStdString(first.value.typed));
    if (!slave && rows.size() > 1)
        what = QTr("TfrmNewCommand", "连续 %1 个寄存器地址 %2 到 %3")
                   .arg(rows.size())
                   .arg(QString::fromStdString(rows.front().regAddress),
                        QString::fromStdString(rows.back().regAddress));
    prompts_.Information(QTr("TfrmNewCommand", "%1 超出范围：模块只能保存 %2。")
                             .arg(what, QString::fromStdString(first.value.range)));
    // The caret goes to the field the offending value came from: the slave address for a slave
    // cell, the register address otherwise.
    QLineEdit *field = slave ? slaveAddressField_ : registerAddressField_;
    field->setFocus();
    field->selectAll();
    return true;
}

// A refusal returns before Sort and accept, so the dialog stays open with the caret on the field
// to correct.
void TfrmNewCommand::onOkClicked() {
    Guarded(prompts_, [this] {
        if (mode == kNew || mode == kCopy) {
            if (!AppendRun())
                return;
        } else if (mode == kEdit) {
            const CommandFields fields{Text(registerNameField_), Text(slaveAddressField_),
                                       Text(registerAddressField_),
                                       registerTypeList_->currentData().toString().toStdString()};
            // An edit is checked as a one-row table, with the same rules as an appended row.
            if (RefuseUnfit({{"0", fields.name, fields.slaveAddress, fields.regAddress, {}}}))
                return;
            // The row selected when the dialog opened, whatever its order number says: a table
            // opened from a file may be numbered otherwise than by position.
            table_.EditItem(editRow_, fields);
        }
        // Runs after both branches, so appended and edited rows end up in the model's sorted order
        // before the dialog closes as accepted.
        table_.Sort();
        accept();
    });
}

void TfrmNewCommand::onCancelClicked() {
    reject();
}

void TfrmNewCommand::onPickClicked() {
    // Runs the picker modally; this returns only when the picker closes.
    picker_->exec();
}

} // namespace tolvane
