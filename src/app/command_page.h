#pragma once
// The page "命令表": the toolbar tlb1, the list lv1 over the one command table, its popup menu
// pm1, and the actions that edit, open and save the table.
#include <QObject>
#include <QString>
#include <QStringList>

class QLabel;
class QMainWindow;
class QMenu;
class QTableView;
class QToolBar;
class QToolButton;

namespace tolvane {

class CommandTableModel;
class Prompts;
class TfrmNewCommand;

class CommandPage : public QObject {
    Q_OBJECT
  public:
    // The toolbar buttons that belong to the transfer, which connects them itself.
    struct TransferButtons {
        QToolButton *btn9 = nullptr;  // 上传到端口1
        QToolButton *btn10 = nullptr; // 从端口1下载
        QToolButton *btn16 = nullptr; // 上传到端口2
        QToolButton *btn7 = nullptr;  // 从端口2下载
    };

    // Fills the page ts4 of the window: its toolbar tlb1 and list lv1. The title prefix is the
    // window title made at start-up; Open and Save put "--<file>" behind it.
    CommandPage(QMainWindow &window, QToolBar &tlb1, QTableView &lv1, Prompts &prompts,
                const QString &titlePrefix);

    CommandTableModel &table() const { return *table_; }
    QTableView &lv1() const { return *lv1_; }
    TfrmNewCommand &editor() const { return *editor_; }
    const TransferButtons &transferButtons() const { return transferButtons_; }

    // The open dialog dlgOpen1, shared with the parameter-file load: its filter, and the name
    // it was last given, which presets it next time.
    static QStringList ParFilters();
    const QString &dlgOpen1FileName() const { return dlgOpen1FileName_; }
    void setDlgOpen1FileName(const QString &name) { dlgOpen1FileName_ = name; }

    void btn8Click();
    void N3Click();
    void lv1DblClick();
    void N4Click();
    void btn4Click();
    void lv1KeyUp(int key);
    void N5Click();
    void btn12Click();
    void btn11Click();
    void btn6Click();

    // Before work that would drop a changed table (opening another file, closing the window):
    // asks 是 (save as 保存 does) / 否 (drop the changes) / 取消 (keep them, the default). True
    // when the caller may go on: nothing changed, the table was saved, or 否. `action` names
    // the caller's work, e.g. "退出".
    bool SettleChangedTable(const QString &action);
    // Whether the selected module has a second serial port: without one, the port-2 buttons
    // are disabled and their tooltips say why (`reason`).
    void SetSecondPortAvailable(bool available, const QString &reason = {});
    // The table now comes from a module rather than from a file: the title says so and names
    // no file, so that 保存 asks where to save it.
    void ShowTableSource(const QString &source);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void BuildToolbar(QToolBar &tlb1);
    void BuildPopup();
    void SetUpList();
    int SelectedRow() const;
    void ShowEditor(int mode);
    // Steps shared by Save and Save as; false when the save must stop.
    bool PrepareSave();
    // 保存; true when the table was written.
    bool Save();
    // True when the table was written.
    bool SaveThroughDialog();
    void SetTitleFile(const QString &file);

    QMainWindow &window_;
    Prompts &prompts_;
    QString titlePrefix_;
    CommandTableModel *table_ = nullptr;
    QTableView *lv1_ = nullptr;
    QMenu *pm1_ = nullptr;
    TfrmNewCommand *editor_ = nullptr;
    QToolButton *btn4_ = nullptr;
    TransferButtons transferButtons_;
    QString dlgOpen1FileName_;
};

} // namespace tolvane
