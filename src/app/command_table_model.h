#pragma once
// The list lv1 as a view over the one command table. Every change goes through this model,
// which reports it as inserted, removed or changed rows (never as a reset), so that a view's
// selection stays where it was.
#include <QAbstractTableModel>
#include <cstdint>
#include <string>

#include "command_table/command_row.h"
#include "command_table/command_table.h"

namespace tolvane {

class CommandTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { kOrder, kName, kSlave, kRegister, kType, kColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    const CommandTable &table() const { return rows_; }

    // The table operations, each with the change it makes reported to the views.
    void AppendRecord(const CommandFields &fields, const std::string &regAddress);
    void EditItem(std::int32_t index, const CommandFields &fields);
    void DeleteItem(std::int32_t index);
    void Sort();
    // Rows exchanged before a conversion error stay exchanged and are shown so.
    void Optimize();
    void ReadFromFile(const std::string &file);
    void WriteToFile(const std::string &file) const;
    // For a download from the module: one row at the end, as received.
    void AppendRow(const CommandRow &row);
    // Replaces the whole table (removed rows, then inserted rows).
    void ReplaceRows(CommandTable rows);

    // Whether the rows were changed since the table was opened, saved or downloaded (the
    // order of the rows alone does not count).
    bool changed() const { return changed_; }
    void MarkUnchanged() { changed_ = false; }
    // Counts every change of the rows, so that a caller can tell whether the table changed
    // since it last looked (a download, whether the rows are still only its own).
    std::uint64_t revision() const { return revision_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    void RowsChanged(int first, int last, int firstColumn, int lastColumn);

    CommandTable rows_;
    bool changed_ = false;
    std::uint64_t revision_ = 0;
};

} // namespace tolvane
