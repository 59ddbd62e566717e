#pragma once
// The operating system's file calls under the file routines of this folder, one file per
// platform (file_system_posix.cpp, file_system_win32.cpp; CMakeLists.txt builds the one that
// fits). Only those files include a system header. Paths are UTF-8 (Windows gets them as
// UTF-16). Errors are errno numbers from <cerrno>: the Windows file maps its error codes to
// them, so that every message about a file is made in one place, above this interface.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace tolvane::fs {

enum class FileType { Regular, Folder, Fifo, Device, Socket, Other };

// What replacing a file keeps of the one it replaces. The platform's file fills and reads
// `kept`: permission bits, owner and group on POSIX; the attributes (hidden, system, archive)
// on Windows.
struct FileAttributes {
    bool readOnly = false; // no write permission for anyone, or the read-only attribute
    std::uint32_t kept[3] = {};
};

struct FileContent {
    int error = 0;       // errno when the file could not be opened, examined or read
    bool opened = false; // it was opened: a non-zero error came from examining or reading it
    FileType type = FileType::Other; // when opened and examined
    long long size = 0;              // its size when examined
    FileAttributes attributes;       // when opened and examined
    std::string bytes;               // a regular file's bytes (see ReadWhole)
};

inline constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// Opens `path` without blocking (a FIFO without a writer or a device returns at once) and
// examines the open file, so that nothing put in its place between a check and the read can
// hang or feed the program; reads it only when it is a regular file of at most maxBytes when
// examined. A file that grows while it is read stops at maxBytes + 1 bytes.
FileContent ReadWhole(const std::string &path, std::size_t maxBytes = kNoLimit);

// The file a write to `path` should replace: the target of a symbolic link (so that the link
// stays), else `path`.
std::string FollowLink(const std::string &path);

// Replaces the file at `path` with `bytes` in one step: a temporary file in the same folder is
// written and synced to the disk, takes what `replaced` keeps (when the file exists) and is
// renamed over the file. 0 on success; else errno, the file is as before and no temporary file
// is left. Checks first that an existing file may be written.
int ReplaceWhole(const std::string &path, std::string_view bytes, const FileAttributes *replaced);

struct PathInfo {
    int error = 0; // errno when nothing can be found at the path
    FileType type = FileType::Other;
    bool readOnly = false;
};

// What is at `path`, following symbolic links; never opens it for reading or writing.
PathInfo Examine(const std::string &path);

// 0 when this process may write the existing file `path`, else errno.
int WriteAccess(const std::string &path);

// 0 when this process may create files in the folder `folder`, else errno.
int CreateAccess(const std::string &folder);

// The folder part of `path` as the platform writes paths: "." for a bare name.
std::string ParentFolder(const std::string &path);

} // namespace tolvane::fs
