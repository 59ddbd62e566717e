#pragma once
// The two directions of the table engine bound for TableTransferRun, shared by the table
// commands and the fleet so that both drive the engines alike.
#include <QString>
#include <optional>
#include <string>

#include "command_table/command_row.h"
#include "command_table/table_transfer.h"
#include "platform/table_transfer_run.h"

namespace tolvane::cli {

// Reads a command-table file for an upload and checks every row before anything is sent;
// what is wrong, else none.
std::optional<Problem> ReadTableToUpload(const std::string &file, CommandTable &table);

// The upload of `table` (kept alive by the caller while the run lasts).
TableTransferRun::Engine UploadEngine(TableUpload &upload, const CommandTable &table);

// The download of `countText` rows (kept alive by the caller while the run lasts).
TableTransferRun::Engine DownloadEngine(TableDownload &download, const std::string &countText);

} // namespace tolvane::cli
