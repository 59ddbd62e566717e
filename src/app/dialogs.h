#pragma once
// Secondary dialogs of the configuration window; the program creates them hidden at start.
#include <QDialog>

class QLineEdit;

namespace tolvane {

// Asks for one number; the caller reads the number field ("edt1") after exec() returns Accepted.
class TfrmDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmDlg(QWidget *parent = nullptr);
    QLineEdit *numberField() const { return numberField_; }

  private:
    QLineEdit *numberField_;
};

// The command editor and its picker live in new_command_dialog.h and command_list_dialog.h.

} // namespace tolvane
