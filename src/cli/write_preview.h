#pragma once
// How a preview (write --dry-run, fleet --dry-run, diff) prints what would change.
#include <QStringList>
#include <string>
#include <vector>

#include "settings/settings_diff.h"

namespace tolvane::cli {

// A command table a step would send: the module's row count now and the table's.
struct TablePreview {
    int port = 1;
    std::string rowsNow; // the module's command count as shown
    std::size_t rowsAfter = 0;
    // The rows read from the module that differ from the table, when the counts are the same.
    std::vector<std::string> differences;
};

// "  NAME: old → new" per changed field, then "  端口N指令表: 行数 A → B" per table, or a line
// per row that differs ("  端口N指令表: 第 i 行: ..."); a table's command count is said by its
// table line, not again as a field. "  没有改变。" for nothing.
QStringList PreviewLines(const std::vector<FieldChange> &changes,
                         const std::vector<TablePreview> &tables);

} // namespace tolvane::cli
