#pragma once
// The picker: ready-made register definitions from "CList.ini", copied into the editor.
#include <QDialog>
#include <vector>

#include "command_table/command_list_file.h"

class QTreeWidget;

namespace tolvane {

class TfrmNewCommand;

class TfrmCommandList : public QDialog {
    Q_OBJECT
  public:
    // Loads the list file once, here; a later change of the file is seen at the next start.
    TfrmCommandList(TfrmNewCommand &editor, const QString &listFile);

    // Shows the entries of the list file (a missing file shows none).
    void loadListFile(const QString &listFile);
    void pickCurrentEntry();
    int entryCount() const { return static_cast<int>(entries_.size()); }

  protected:
    // Enter on the list picks the current entry, as a double click does.
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void setUp(const QString &listFile);

    TfrmNewCommand &editor_;
    QTreeWidget *entriesView_ = nullptr;
    std::vector<CommandListEntry> entries_;
};

} // namespace tolvane
