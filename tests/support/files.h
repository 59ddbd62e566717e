#pragma once
// Whole files as tests lay them out and read them back, bytes as they are.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace tolvane::testing {

// Writes `bytes` as the whole of `path`, replacing what was there; false when that failed.
inline bool WriteFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// The whole of `path`; empty when it cannot be read.
inline QByteArray ReadFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace tolvane::testing
