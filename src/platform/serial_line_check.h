#pragma once
// Whether a path names a serial line before any frame goes to it: a virtual console, a regular
// file or a folder opens as well as a port would, and the frames would land there.
#include <QString>
#include <optional>

namespace tolvane {

// Why `path` is no serial line, in a sentence naming what it is; nullopt when it may be one,
// or when it cannot be examined (opening it then reports why).
std::optional<QString> NotASerialLine(const QString &path);

} // namespace tolvane
