#pragma once
// Secondary dialogs of the configuration window; the program creates them hidden at start.
#include <QDialog>

class QLineEdit;

namespace tolvane {

// Asks for one number; the caller reads "edt1" after exec() returns Accepted.
class TfrmDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmDlg(QWidget *parent = nullptr);
    QLineEdit *edt1() const { return edt1_; }

  private:
    QLineEdit *edt1_;
};

// Editor for one entry of the command table; its fields come later.
class TfrmNewCommand : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmNewCommand(QWidget *parent = nullptr);
};

// The module's command table; its content comes later.
class TfrmCommandList : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmCommandList(QWidget *parent = nullptr);
};

} // namespace tolvane
