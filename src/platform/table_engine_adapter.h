#pragma once
// The two directions of the table engine bound for TableTransferRun, shared by the window,
// the command line and the benchmark so that all of them drive the engines alike.
#include <functional>
#include <string>

#include "command_table/command_row.h"
#include "command_table/table_transfer.h"
#include "platform/table_transfer_run.h"

namespace tolvane {

// The upload of `table` (both kept alive by the caller while the run lasts; the rows are read
// at every step, so rows changed during the upload are sent as they are then).
TableTransferRun::Engine UploadEngine(TableUpload &upload, const CommandTable &table);

// The download of the count `countText` gives at each tick (the window reads its count field
// anew each time; kept alive by the caller while the run lasts).
TableTransferRun::Engine DownloadEngine(TableDownload &download,
                                        std::function<std::string()> countText);

} // namespace tolvane
