#pragma once
#include <QFileInfo>
#include <QString>
#include <cstring>
#include <stdexcept>

namespace tolvane {

// A trace file that cannot be written; the text names the file and the reason.
class TraceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The error for `path`, which the system refused with `reason` (errno text when empty).
inline TraceError TraceFileError(const QString &path, int errnum, QString reason = {}) {
    if (reason.isEmpty())
        reason = QString::fromLocal8Bit(std::strerror(errnum));
    const QString folder =
        QFileInfo(path).isDir() ? QStringLiteral("（这是一个文件夹）") : QString();
    return TraceError(
        QStringLiteral("无法写入跟踪文件 %1%2：%3").arg(path, folder, reason).toStdString());
}

} // namespace tolvane
