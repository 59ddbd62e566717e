#pragma once
// How two command tables differ: the row count, then each row that is not the same, as a
// reviewer reads them side by side.
#include <string>
#include <vector>

#include "command_table/command_row.h"

namespace tolvane {

// "order/name/slave/register/type" of one row.
std::string RowText(const CommandRow &row);

// Empty when the tables are equal. Otherwise "行数: N → M" when the counts differ, then
// "第 i 行: before → after" for every row that differs ("（无）" for a row one side lacks).
std::vector<std::string> TableDifferences(const CommandTable &before, const CommandTable &after);

} // namespace tolvane
