#pragma once
// Reading a table to upload, shared by the table commands and the fleet; the engines are bound
// for TableTransferRun in platform/table_engine_adapter.h.
#include <QString>
#include <optional>
#include <string>

#include "command_table/command_row.h"
#include "command_table/table_transfer.h"
#include "platform/table_engine_adapter.h"

namespace tolvane::cli {

// Reads a command-table file for an upload and checks every row before anything is sent;
// what is wrong, else none.
std::optional<Problem> ReadTableToUpload(const std::string &file, CommandTable &table);

} // namespace tolvane::cli
