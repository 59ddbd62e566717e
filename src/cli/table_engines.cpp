/*
 * Reads and checks a command table before an upload, and binds a TableUpload or TableDownload to
 * the callbacks a TableTransferRun::Engine takes. The lambdas capture the transfer object, and the
 * table or count text, by reference. These must therefore outlive the engine and the run that
 * calls it.
 */
#include "cli/table_engines.h"

#include "command_table/command_file.h"
#include "protocol/quote.h"
#include "paramfile/input_file_check.h"

namespace tolvane::cli {

std::optional<Problem> ReadTableToUpload(const std::string &file, CommandTable &table) {
    // Checks run in order: the file itself, at least one row, at most kMaxTransferRows, then each
    // cell sendable. The first one that fails is returned.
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

TableTransferRun::Engine UploadEngine(TableUpload &upload, const CommandTable &table) {
    return {[&upload, &table](Micros now) { return upload.tick(table, now); },
            [&upload, &table](const Bytes &answer, bool fromModule, Micros now) {
                return upload.onAnswer(answer, fromModule, table, now);
            },
            [&upload] { return upload.wakeAt(); },
            [&upload] { return upload.repeatsOfOutstanding(); },
            [&upload] { return upload.exchange().rulesInForce(); },
            [&upload] {
                // Once the upload is closing, progress and repeat text name the closing frame
                // instead of a row number.
                return upload.closing() ? QStringLiteral("结束帧")
                                        : QStringLiteral("第 %1 行").arg(upload.transferIndex());
            }};
}

TableTransferRun::Engine DownloadEngine(TableDownload &download, const std::string &countText) {
    return {[&download, &countText](Micros now) { return download.tick(countText, now); },
            [&download](const Bytes &answer, bool fromModule, Micros now) {
                return download.onAnswer(answer, fromModule, now);
            },
            [&download] { return download.wakeAt(); },
            [&download] { return download.repeatsOfOutstanding(); },
            [&download] { return download.exchange().rulesInForce(); },
            [&download] { return QStringLiteral("第 %1 行").arg(download.transferIndex()); }};
}

} // namespace tolvane::cli
