#pragma once
#include <QFileInfo>
#include <QString>
#include <cstring>

#include "problem/problem.h"

namespace tolvane {

// The failure for a trace file `path`, which the system refused with `reason` (errno text when
// empty); the text names the file and the reason.
inline Failure TraceFileError(const QString &path, int errnum, QString reason = {}) {
    if (reason.isEmpty())
        reason = QString::fromLocal8Bit(std::strerror(errnum));
    const QString folder =
        QFileInfo(path).isDir() ? QStringLiteral("（这是一个文件夹）") : QString();
    return Failure(
        ProblemKind::FileFailed,
        QStringLiteral("无法写入跟踪文件 %1%2：%3").arg(path, folder, reason).toStdString());
}

} // namespace tolvane
