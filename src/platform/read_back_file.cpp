#include "platform/read_back_file.h"

#include <QSaveFile>

namespace tolvane {

// Unbuffered: commit() does not report a buffer it failed to write out (a full disk), and would
// put the cut-off file in place of the old one. A short write is retried, so that the write
// that fails says why.
std::optional<Problem> SaveReadBackFile(const QString &fileName, const iap::Bytes &image) {
    QSaveFile file(fileName);
    const auto *data = reinterpret_cast<const char *>(image.data());
    const auto size = static_cast<qint64>(image.size());
    qint64 written = 0;
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        while (written < size) {
            const qint64 n = file.write(data + written, size - written);
            if (n <= 0)
                break;
            written += n;
        }
    }
    if (written != size || !file.commit())
        return Problem{
            ProblemKind::FileFailed,
            QStringLiteral("无法写入文件 %1：%2").arg(fileName, file.errorString()).toStdString()};
    return std::nullopt;
}

} // namespace tolvane
