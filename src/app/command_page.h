#pragma once
// The page "命令表": its toolbar (tlb1), the view (lv1) over the one command table, the view's
// popup menu (pm1), and the actions that edit, open and save the table.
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
    // The toolbar buttons that belong to the transfer, which connects them itself. Upload is
    // tool -> module, download module -> tool.
    struct TransferButtons {
        QToolButton *uploadToPort1Button = nullptr;     // btn9 "上传到端口1"
        QToolButton *downloadFromPort1Button = nullptr; // btn10 "从端口1下载"
        QToolButton *uploadToPort2Button = nullptr;     // btn16 "上传到端口2"
        QToolButton *downloadFromPort2Button = nullptr; // btn7 "从端口2下载"
    };

    // Fills the page "命令表" of the window: its toolbar and table view. The title prefix is the
    // window title made at start-up; Open and Save put "--<file>" behind it.
    CommandPage(QMainWindow &window, QToolBar &toolbar, QTableView &tableView, Prompts &prompts,
                const QString &titlePrefix);

    CommandTableModel &table() const { return *table_; }
    QTableView &tableView() const { return *tableView_; }
    TfrmNewCommand &editor() const { return *editor_; }
    const TransferButtons &transferButtons() const { return transferButtons_; }

    // The open dialog dlgOpen1, shared with the parameter-file load: its filter, and the name
    // it was last given, which presets it next time.
    static QStringList ParFilters();
    const QString &openDialogFile() const { return openDialogFile_; }
    void setOpenDialogFile(const QString &name) { openDialogFile_ = name; }

    // The toolbar's and the popup menu's actions; editing and deleting also come from a double
    // click, Enter and Delete on the view.
    void onNewClicked();
    void onMenuNewTriggered();
    void editSelectedRow();
    void copySelectedRow();
    void deleteSelectedRow();
    void onTableKeyUp(int key);
    // 优化 in the popup menu.
    void optimizeTable();
    void onOpenClicked();
    void onSaveClicked();
    void onSaveAsClicked();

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
    void BuildToolbar(QToolBar &bar);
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
    void WriteTable(const QString &file);
    // "保存成功！" once the table is in its file.
    void ConfirmSaved();
    void SetTitleFile(const QString &file);

    QMainWindow &window_;
    Prompts &prompts_;
    QString titlePrefix_;
    CommandTableModel *table_ = nullptr;
    QTableView *tableView_ = nullptr;
    QMenu *popupMenu_ = nullptr;
    TfrmNewCommand *editor_ = nullptr;
    QToolButton *deleteButton_ = nullptr;
    TransferButtons transferButtons_;
    QString openDialogFile_;
};

} // namespace tolvane
