/*
 * Edits a command table in place by position, with order numbers as separate text. Append, edit
 * and delete leave numbering alone except for the new row; Cmd_Sort renumbers, and
 * Cmd_Optimization reorders cells but not numbers.
 */
#include "command_table.h"

#include <utility>

#include "protocol/module_params.h"

namespace tolvane {

namespace {

bool InTable(const CommandTable &lv, std::int32_t index) {
    // Checking for a negative index before the cast keeps a negative value from becoming a huge
    // size.
    return index >= 0 && static_cast<std::size_t>(index) < lv.size();
}

// Swaps the four cells of two rows; the order numbers belong to the positions.
void ExchangeCells(CommandRow &a, CommandRow &b) {
    std::swap(a.name, b.name);
    std::swap(a.slaveAddress, b.slaveAddress);
    std::swap(a.regAddress, b.regAddress);
    std::swap(a.regType, b.regType);
}

} // namespace

void Command_Append_Record(CommandTable &lv, const CommandFields &fields,
                           const std::string &regAddress) {
    // The new order number is the row count before the push: a table of 3 rows gets "3".
    lv.push_back(CommandRow{std::to_string(lv.size()), fields.name, fields.slaveAddress, regAddress,
                            fields.regType});
}

void Cmd_Edit_Item(CommandTable &lv, std::int32_t aIndex, const CommandFields &fields) {
    if (!InTable(lv, aIndex))
        return;
    CommandRow &row = lv[static_cast<std::size_t>(aIndex)];
    row.name = fields.name;
    row.slaveAddress = fields.slaveAddress;
    row.regAddress = fields.regAddress;
    row.regType = fields.regType;
}

void Cmd_Delete_Item(CommandTable &lv, std::int32_t aIndex) {
    if (!InTable(lv, aIndex))
        return;
    // Numbers behind stay: deleting row 1 of "0","1","2" leaves "0","2".
    lv.erase(lv.begin() + aIndex);
}

void Cmd_Sort(CommandTable &lv) {
    for (std::size_t i = 0; i < lv.size(); ++i)
        lv[i].order = std::to_string(i);
}

void Cmd_Optimization(CommandTable &lv) {
    const std::size_t n = lv.size();
    // Bubble passes with a strict comparison keep equal rows in their order. Example for pass B:
    // slaves 1,1,2 with registers 5,3,1 become registers 3,5,1, because 5 and 1 belong to
    // different slaves and are never exchanged.
    if (n < 2)
        return;
    // Pass A: group by slave address.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j + i + 1 < n; ++j)
            if (TextToInt(lv[j].slaveAddress) > TextToInt(lv[j + 1].slaveAddress))
                ExchangeCells(lv[j], lv[j + 1]);
    // Pass B: register address within one slave; rows of different slaves never cross.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j + i + 1 < n; ++j)
            if (TextToInt(lv[j].regAddress) > TextToInt(lv[j + 1].regAddress) &&
                TextToInt(lv[j].slaveAddress) == TextToInt(lv[j + 1].slaveAddress))
                ExchangeCells(lv[j], lv[j + 1]);
}

} // namespace tolvane
