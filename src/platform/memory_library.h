#pragma once
// Loading a shared library from bytes in memory, never written to disk: the bytes go into an
// anonymous memory file that the system loader maps.
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

#include "problem/problem.h"

namespace tolvane {

// One library image loaded from memory: the bytes go into an anonymous memory file that is
// opened with dlopen("/proc/self/fd/N"). Each instance keeps its own memory file open while
// loaded, so two loads of the same bytes are two independent copies.
class MemoryLibrary {
  public:
    // The loaded library, or why the image cannot be loaded (a short Chinese text).
    static ProblemOr<std::unique_ptr<MemoryLibrary>> Load(const QByteArray &image);
    // Unloads (dlclose) and closes the memory file.
    ~MemoryLibrary();
    MemoryLibrary(const MemoryLibrary &) = delete;
    MemoryLibrary &operator=(const MemoryLibrary &) = delete;

    // The export of that exact name, or nullptr.
    void *Symbol(const char *name) const;
    // "/proc/self/fd/N", the name the library is loaded by.
    QString path() const;

  private:
    MemoryLibrary(int fd, void *handle) : fd_(fd), handle_(handle) {}
    int fd_;
    void *handle_;
};

// Why `image` cannot be a shared library of this machine, checked before the system loader
// maps it (a cut-off image would fault on first use instead); nullopt when it looks whole.
std::optional<Problem> CheckLibraryImage(const QByteArray &image);

} // namespace tolvane
