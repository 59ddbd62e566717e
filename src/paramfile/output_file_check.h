#pragma once
// Checks a file a command is about to write, before anything is sent to a module or a port:
// a FIFO would block the write forever, a folder or a device cannot take the result, and a
// transfer's result is lost when it cannot be saved at its end.
#include <optional>
#include <string>

#include "problem/problem.h"

namespace tolvane {

// nullopt when `path` names a regular file that may be written, or a new name in an existing
// folder that may be written; else what is wrong (FileFailed), in Chinese, naming the path.
std::optional<Problem> OutputFileProblem(const std::string &path);

} // namespace tolvane
