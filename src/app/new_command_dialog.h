#pragma once
// The command editor: one modal dialog for new, edited and copied rows of the command table.
#include <QDialog>

#include "command_table/command_row.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableView;

namespace tolvane {

class CommandTableModel;
class Prompts;
class TfrmCommandList;

class TfrmNewCommand : public QDialog {
    Q_OBJECT
  public:
    enum Mode { kNew = 0, kEdit = 1, kCopy = 2 };

    // The table and the page's view of it (for its selection); the picker reads
    // "CList.ini" from listFolder when it is created here.
    TfrmNewCommand(CommandTableModel &table, QTableView &tableView, Prompts &prompts,
                   const QString &listFolder, QWidget *parent);

    // Set by the page right before the dialog is shown; kept between showings.
    int mode = kNew;

    // Fills the fields for the mode: empty for a new row, the selected row's for an edit or a
    // copy.
    void fillForMode();
    // 确定: appends the rows (new, copy) or replaces the selected one (edit), then sorts.
    void onOkClicked();
    void onCancelClicked();
    // "...": opens the picker of ready-made register definitions.
    void onPickClicked();
    void setRegisterType(const QString &aType);

    QLineEdit *registerNameField() const { return registerNameField_; }
    QLineEdit *registerAddressField() const { return registerAddressField_; }
    TfrmCommandList &picker() const { return *picker_; }

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    void BuildUi();
    // Position of the list's selected row, -1 when none.
    int SelectedRow() const;
    void ShowRow(int row);
    // False (nothing appended) when the run would take the table beyond what a module holds,
    // or a value would not fit its bytes.
    bool AppendRun();
    // Says which value of `rows` cannot travel as typed (a slave address outside 0-255, a
    // register address outside 0-65535) and puts the caret there; false when every one can.
    bool RefuseUnfit(const CommandTable &rows);

    CommandTableModel &table_;
    QTableView &tableView_;
    Prompts &prompts_;
    TfrmCommandList *picker_ = nullptr;
    // The row an edit replaces: the one selected when the dialog opened.
    int editRow_ = -1;

    QLineEdit *orderField_ = nullptr;
    QLineEdit *slaveAddressField_ = nullptr;
    QLineEdit *registerNameField_ = nullptr;
    QLineEdit *registerAddressField_ = nullptr;
    QLineEdit *runLengthField_ = nullptr;
    QComboBox *registerTypeList_ = nullptr;
    QPushButton *pickButton_ = nullptr;
};

} // namespace tolvane
