#pragma once
// The command-table file: an INI file with one section per row, "0", "1", …, each holding
// Cmd_Order, Reg_Name, Slave_Address, Reg_Address and Reg_Type. Sections of other names (a
// parameter file's "Net", "PORT1", "PORT2") share the file untouched.
#include <string>
#include <string_view>

#include "command_table/command_row.h"

namespace tolvane {

// Empties the table and fills it from sections "0" to "100", stopping at the first section
// without a non-blank Cmd_Order. Missing keys read as "", "0", "0", "0". Nothing is validated or
// renumbered. A missing or unreadable file reads as an empty table.
void Cmd_Read_from_file(CommandTable &lv, const std::string &file);

// The same read from the file's bytes already in memory.
void Cmd_Read_from_text(CommandTable &lv, std::string_view bytes);

// Erases the numbered sections of an older table (from "1" up to "101", stopping at the first
// without Cmd_Order), then writes row i into section i, values exactly as held; the file is
// replaced in one step. Throws a Failure (FileFailed) naming the file when it cannot be written,
// leaving the file as before; so it does, before touching the file, for a table the file could not
// give back whole: more than 101 rows, or a text holding a line break.
void Cmd_Write_to_File(const CommandTable &lv, const std::string &file);

} // namespace tolvane
