#pragma once
// The command editor: one modal dialog for new, edited and copied rows of the command table.
#include <QDialog>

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

    // The table and the list lv1 that shows it (for its selection); the picker reads
    // "CList.ini" from listFolder when it is created here.
    TfrmNewCommand(CommandTableModel &table, QTableView &lv1, Prompts &prompts,
                   const QString &listFolder, QWidget *parent);

    // Set by the page right before the dialog is shown; kept between showings.
    int Cmd_Mode = kNew;

    void FormShow();
    void btn1Click();
    void btn2Click();
    void btn3Click();
    void SetReg_Type(const QString &aType);

    QLineEdit *edtReg_Name() const { return edtReg_Name_; }
    QLineEdit *edtReg_Address() const { return edtReg_Address_; }
    TfrmCommandList &picker() const { return *picker_; }

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    void BuildUi();
    // Position of the list's selected row, -1 when none.
    int SelectedRow() const;
    void ShowRow(int row);
    // False (nothing appended) when the run would take the table beyond what a module holds.
    bool AppendRun();

    CommandTableModel &table_;
    QTableView &lv1_;
    Prompts &prompts_;
    TfrmCommandList *picker_ = nullptr;
    // The row an edit replaces: the one selected when the dialog opened.
    int editRow_ = -1;

    QLineEdit *edtCmd_Order_ = nullptr;
    QLineEdit *edtSlave_Address_ = nullptr;
    QLineEdit *edtReg_Name_ = nullptr;
    QLineEdit *edtReg_Address_ = nullptr;
    QLineEdit *edtCon_Len_ = nullptr;
    QComboBox *cbbReg_Type_ = nullptr;
    QPushButton *btn3_ = nullptr;
};

} // namespace tolvane
