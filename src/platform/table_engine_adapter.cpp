/*
 * Binds a TableUpload or TableDownload into the six callbacks of a TableTransferRun::Engine. Every
 * lambda holds the engine, and the table, by reference, so they must outlive the run; only
 * countText is moved in by value.
 */
#include "platform/table_engine_adapter.h"

#include <utility>

namespace tolvane {

TableTransferRun::Engine UploadEngine(TableUpload &upload, const CommandTable &table) {
    return {[&upload, &table](Micros now) { return upload.tick(table, now); },
            [&upload, &table](const Bytes &answer, bool fromModule, Micros now) {
                return upload.onAnswer(answer, fromModule, table, now);
            },
            [&upload] { return upload.wakeAt(); },
            [&upload] { return upload.repeatsOfOutstanding(); },
            [&upload] { return upload.exchange().rulesInForce(); },
            [&upload] {
                // While the upload is sending its closing frame, the outstanding item is named as
                // that frame; otherwise it is named by its row index.
                return upload.closing() ? QStringLiteral("结束帧")
                                        : QStringLiteral("第 %1 行").arg(upload.transferIndex());
            }};
}

TableTransferRun::Engine DownloadEngine(TableDownload &download,
                                        std::function<std::string()> countText) {
    return {[&download, countText = std::move(countText)](Micros now) {
                // countText is called anew at every tick, so the count it gives can change during
                // the download.
                return download.tick(countText(), now);
            },
            [&download](const Bytes &answer, bool fromModule, Micros now) {
                return download.onAnswer(answer, fromModule, now);
            },
            [&download] { return download.wakeAt(); },
            [&download] { return download.repeatsOfOutstanding(); },
            [&download] { return download.exchange().rulesInForce(); },
            [&download] { return QStringLiteral("第 %1 行").arg(download.transferIndex()); }};
}

} // namespace tolvane
