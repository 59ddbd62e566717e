#pragma once
// Reading a table to upload, shared by the table commands and the fleet.
#include <optional>
#include <string>

#include "command_table/command_row.h"
#include "problem/problem.h"

namespace tolvane::cli {

// Reads a command-table file for an upload and checks every row before anything is sent;
// what is wrong, else none.
std::optional<Problem> ReadTableToUpload(const std::string &file, CommandTable &table);

} // namespace tolvane::cli
