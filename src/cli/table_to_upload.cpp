/*
 * Reads a command-table file for upload and stops at the first failed check: the file itself, an
 * empty table, more than kMaxTransferRows rows, then any cell that cannot be sent.
 */
#include "cli/table_to_upload.h"

#include "command_table/command_file.h"
#include "command_table/table_transfer.h"
#include "protocol/quote.h"
#include "paramfile/input_file_check.h"

namespace tolvane::cli {

std::optional<Problem> ReadTableToUpload(const std::string &file, CommandTable &table) {
    if (auto problem = InputFileProblem(file))
        return problem;
    Cmd_Read_from_file(table, file);
    if (table.empty())
        return Problem{ProblemKind::InvalidInput,
                       "没有可上传的数据。文件 " + QuoteValue(file) + " 中没有指令表。"};
    if (table.size() > kMaxTransferRows)
        return Problem{ProblemKind::InvalidInput, TooManyRowsToUpload(table.size())};
    return FindUnsendableCell(table);
}

} // namespace tolvane::cli
