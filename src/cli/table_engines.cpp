#include "cli/table_engines.h"

#include "command_table/command_file.h"
#include "protocol/quote.h"
#include "paramfile/input_file_check.h"

namespace tolvane::cli {

std::optional<std::string> ReadTableToUpload(const std::string &file, CommandTable &table) {
    if (std::string problem = InputFileProblem(file); !problem.empty())
        return problem;
    Cmd_Read_from_file(table, file);
    if (table.empty())
        return "没有可上传的数据。文件 " + QuoteValue(file) + " 中没有指令表。";
    if (table.size() > kMaxTransferRows)
        return TooManyRowsToUpload(table.size());
    return FindUnsendableCell(table);
}

} // namespace tolvane::cli
