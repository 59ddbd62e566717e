/*
 * Presents the CommandTable rows_ as a flat, read-only five-column Qt model. Each change calls the
 * table function on rows_ between the matching begin/end insert or remove notifications, or
 * reports changed cells with dataChanged afterwards. Edits set changed_ and bump revision_; Sort
 * touches neither, and ReadFromFile clears changed_ after ReplaceRows has set it.
 */
#include "command_table_model.h"

#include "command_table/command_file.h"
#include "platform/language.h"

namespace tolvane {

namespace {

const char *const kHeaders[] = {
    QT_TRANSLATE_NOOP("CommandPage", "指令编号"), QT_TRANSLATE_NOOP("CommandPage", "名称"),
    QT_TRANSLATE_NOOP("CommandPage", "从站地址"), QT_TRANSLATE_NOOP("CommandPage", "寄存器地址"),
    QT_TRANSLATE_NOOP("CommandPage", "寄存器类型")};

// The name column is left-aligned and every other column centered, all vertically centered; cells
// and headers share this.
Qt::Alignment ColumnAlignment(int column) {
    return (column == CommandTableModel::kName ? Qt::AlignLeft : Qt::AlignHCenter) |
           Qt::AlignVCenter;
}

// kType, and any column past it, maps to regType.
const std::string &Cell(const CommandRow &row, int column) {
    switch (column) {
    case CommandTableModel::kOrder:
        return row.order;
    case CommandTableModel::kName:
        return row.name;
    case CommandTableModel::kSlave:
        return row.slaveAddress;
    case CommandTableModel::kRegister:
        return row.regAddress;
    default:
        return row.regType;
    }
}

} // namespace

void CommandTableModel::AppendRecord(const CommandFields &fields, const std::string &regAddress) {
    changed_ = true;
    ++revision_;
    const int at = static_cast<int>(rows_.size());
    beginInsertRows({}, at, at);
    Command_Append_Record(rows_, fields, regAddress);
    endInsertRows();
}

void CommandTableModel::EditItem(std::int32_t index, const CommandFields &fields) {
    changed_ = true;
    ++revision_;
    Cmd_Edit_Item(rows_, index, fields);
    // Cmd_Edit_Item receives the index unchecked; only an index in range reports its name-to-type
    // cells as changed.
    if (index >= 0 && index < rowCount())
        RowsChanged(index, index, kName, kType);
}

// An out-of-range index is ignored and does not mark the table changed.
void CommandTableModel::DeleteItem(std::int32_t index) {
    if (index < 0 || index >= rowCount())
        return;
    changed_ = true;
    ++revision_;
    beginRemoveRows({}, index, index);
    Cmd_Delete_Item(rows_, index);
    endRemoveRows();
}

// Sorting alone marks nothing changed and reports only the order column. On an empty table last is
// -1, which RowsChanged skips.
void CommandTableModel::Sort() {
    Cmd_Sort(rows_);
    RowsChanged(0, rowCount() - 1, kOrder, kOrder);
}

void CommandTableModel::Optimize() {
    changed_ = true;
    ++revision_;
    // When the conversion throws, the views are still told of the rows exchanged so far before the
    // exception goes on.
    try {
        Cmd_Optimization(rows_);
    } catch (...) {
        RowsChanged(0, rowCount() - 1, kName, kType);
        throw;
    }
    RowsChanged(0, rowCount() - 1, kName, kType);
}

// The file is read into a local table, so a read that throws leaves rows_ as they were. The
// revision still goes up through ReplaceRows.
void CommandTableModel::ReadFromFile(const std::string &file) {
    CommandTable rows;
    Cmd_Read_from_file(rows, file);
    ReplaceRows(std::move(rows));
    changed_ = false;
}

void CommandTableModel::WriteToFile(const std::string &file) const {
    Cmd_Write_to_File(rows_, file);
}

void CommandTableModel::AppendRow(const CommandRow &row) {
    changed_ = true;
    ++revision_;
    const int at = rowCount();
    beginInsertRows({}, at, at);
    rows_.push_back(row);
    endInsertRows();
}

// Removal and insertion are two steps, each skipped when its side is empty, so no notification is
// sent with a last row below the first.
void CommandTableModel::ReplaceRows(CommandTable rows) {
    changed_ = true;
    ++revision_;
    if (!rows_.empty()) {
        beginRemoveRows({}, 0, rowCount() - 1);
        rows_.clear();
        endRemoveRows();
    }
    if (!rows.empty()) {
        beginInsertRows({}, 0, static_cast<int>(rows.size()) - 1);
        rows_ = std::move(rows);
        endInsertRows();
    }
}

// A flat table: a valid parent has no rows or columns.
int CommandTableModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CommandTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CommandTableModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromStdString(
            Cell(rows_[static_cast<std::size_t>(index.row())], index.column()));
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(ColumnAlignment(index.column()));
    return {};
}

QVariant CommandTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return QTr("CommandPage", kHeaders[section]);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(ColumnAlignment(section));
    return {};
}

// first > last happens for an empty table, e.g. rows 0 to -1.
void CommandTableModel::RowsChanged(int first, int last, int firstColumn, int lastColumn) {
    if (first > last)
        return;
    emit dataChanged(index(first, firstColumn), index(last, lastColumn), {Qt::DisplayRole});
}

} // namespace tolvane
