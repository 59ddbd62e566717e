/*
 * Builds the one-number input dialog: a line edit above OK and Cancel buttons, with accepted and
 * rejected wired to accept and reject.
 */
#include "app/dialogs.h"
#include "platform/language.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tolvane {

TfrmDlg::TfrmDlg(QWidget *parent) : QDialog(parent), numberField_(new QLineEdit(this)) {
    setObjectName(QStringLiteral("frmDlg"));
    setWindowTitle(QTr("TfrmDlg", "输入数据"));
    setModal(true);

    numberField_->setObjectName(QStringLiteral("edt1"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("btnBox"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(numberField_);
    layout->addWidget(buttons);
    // The width is fixed at 260 and the height at the layout's hint, so the dialog cannot be
    // resized.
    setFixedSize(260, sizeHint().height());
}

} // namespace tolvane
