/*
 * Builds the indented preview lines: field changes first, then per-table lines. A field change
 * that a table line already reports is dropped.
 */
#include "cli/write_preview.h"

#include <algorithm>

namespace tolvane::cli {

QStringList PreviewLines(const std::vector<FieldChange> &changes,
                         const std::vector<TablePreview> &tables) {
    QStringList lines;
    for (const FieldChange &change : changes) {
        // A field named "edtCmd_Count" plus a table's port number, e.g. "edtCmd_Count2" for port
        // 2, is the row count the table line shows.
        const bool tableSaysIt = std::any_of(tables.begin(), tables.end(), [&](const auto &t) {
            return change.name == "edtCmd_Count" + std::to_string(t.port);
        });
        if (!tableSaysIt)
            lines << QStringLiteral("  ") + QString::fromStdString(ChangeLine(change));
    }
    for (const TablePreview &t : tables) {
        // With no differing rows the count line is printed, even when both counts are equal; with
        // differences only the row lines appear.
        if (t.differences.empty())
            lines << QStringLiteral("  端口%1指令表: 行数 %2 → %3")
                         .arg(t.port)
                         .arg(QString::fromStdString(t.rowsNow))
                         .arg(t.rowsAfter);
        for (const std::string &difference : t.differences)
            lines << QStringLiteral("  端口%1指令表: %2")
                         .arg(t.port)
                         .arg(QString::fromStdString(difference));
    }
    // The fallback appears only when no field and no table gave a line.
    if (lines.isEmpty())
        lines << QStringLiteral("  没有改变。");
    return lines;
}

} // namespace tolvane::cli
