#pragma once
// Whole-file reads and all-or-nothing replacement for the INI routines.
#include <optional>
#include <string>
#include <string_view>

#include "paramfile/file_system.h"

namespace tolvane::ini {

// The bytes of a regular file; none when it is missing or cannot be read.
std::optional<std::string> ReadFileBytes(const std::string &path);

// What an edit starts from: the current bytes and what replacing the file must keep.
struct EditTarget {
    std::string path;      // the file as named by the caller, for messages
    std::string writePath; // where the bytes go: a symbolic link's target, not the link
    bool exists = false;
    fs::FileAttributes attributes; // what the replacement keeps; valid when exists
    std::string bytes;             // current content, empty when the file does not exist
};

// Reads the file for an edit. Throws a Failure (FileFailed) when the file exists but cannot be
// read, since replacing it would lose what it holds.
EditTarget OpenForEdit(const std::string &path);

// Replaces the file's content in one step: a temporary file in the same folder is written and
// synced, gets the original's permission bits and is renamed over it. Throws a Failure (FileFailed)
// naming the file; on failure the file is as before and no temporary file is left.
void ReplaceFile(const EditTarget &target, std::string_view bytes);

// "无法写入文件 “path”：reason（how to fix）"
std::string WriteErrorText(const std::string &path, int err);

} // namespace tolvane::ini
