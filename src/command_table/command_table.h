#pragma once
// The table operations that the editor, the page and the command line share. Every operation
// works on the one table in place; texts are converted to numbers only where ordering needs
// them, and a text that is no number throws a Failure (InvalidInput) naming it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "command_table/command_row.h"

namespace tolvane {

// A file holds at most this many rows (sections "0" to "100"); the table itself has no limit.
inline constexpr std::size_t kMaxFileRows = 101;

// The editor's field texts that appending and editing take over into a row.
struct CommandFields {
    std::string name;         // edtReg_Name
    std::string slaveAddress; // edtSlave_Address
    std::string regAddress;   // edtReg_Address (editing only; appending takes its own)
    std::string regType;      // cbbReg_Type
};

// Appends one row numbered by the row count before the append, with the name, slave address
// and type of the fields and the given register address.
void Command_Append_Record(CommandTable &lv, const CommandFields &fields,
                           const std::string &regAddress);

// Replaces name, slave address, register address and type of the row at aIndex; the order
// number stays. An index outside the table changes nothing.
void Cmd_Edit_Item(CommandTable &lv, std::int32_t aIndex, const CommandFields &fields);

// Removes the row at aIndex; the rows behind keep their order numbers until Cmd_Sort. An
// index outside the table changes nothing.
void Cmd_Delete_Item(CommandTable &lv, std::int32_t aIndex);

// Order number of every row := its position.
void Cmd_Sort(CommandTable &lv);

// Stable order by (slave address, register address), both numeric and ascending, done as two
// exchange passes that move a row's four cells and leave order numbers where they are. A
// text that is no number stops it at that comparison with a Failure (InvalidInput); exchanges made
// before stay made.
void Cmd_Optimization(CommandTable &lv);

} // namespace tolvane
