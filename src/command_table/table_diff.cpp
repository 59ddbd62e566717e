/*
 * Lists how two command tables differ as readable lines: a row-count change first, then one line
 * for each position whose rows differ.
 */
#include "command_table/table_diff.h"

#include <algorithm>

namespace tolvane {

std::string RowText(const CommandRow &row) {
    return row.order + "/" + row.name + "/" + row.slaveAddress + "/" + row.regAddress + "/" +
           row.regType;
}

std::vector<std::string> TableDifferences(const CommandTable &before, const CommandTable &after) {
    std::vector<std::string> lines;
    if (before.size() != after.size())
        lines.push_back("行数: " + std::to_string(before.size()) + " → " +
                        std::to_string(after.size()));
    const std::size_t rows = std::max(before.size(), after.size());
    for (std::size_t i = 0; i < rows; ++i) {
        // A position past the end of the shorter table leaves that side null, printed as （无）. With
        // 2 rows before and 3 after, row 2 reads "（无） → " and the new row's text.
        const CommandRow *a = i < before.size() ? &before[i] : nullptr;
        const CommandRow *b = i < after.size() ? &after[i] : nullptr;
        if (a && b && *a == *b)
            continue;
        lines.push_back("第 " + std::to_string(i) + " 行: " + (a ? RowText(*a) : "（无）") + " → " +
                        (b ? RowText(*b) : "（无）"));
    }
    return lines;
}

} // namespace tolvane
