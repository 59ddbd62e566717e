#pragma once
// Checks a file named on a command line before anything is sent: a typo must not quietly load
// every default. Each returns nullopt when the file is fit, else what is wrong (InvalidInput, in
// Chinese).
#include <optional>
#include <string>
#include <vector>

#include "paramfile/input_file.h"
#include "problem/problem.h"

namespace tolvane {

// What is wrong with the file `path` as ReadInputFile found it (missing, no regular file, too
// big, unreadable), else nullopt.
std::optional<Problem> InputFileReadProblem(const std::string &path, const InputFileRead &read);

// As InputFileProblem below, for a file already read.
std::optional<Problem> InputFileProblem(const std::string &path, const InputFileRead &read);

// Exists, is a regular file (never opens a FIFO or a device, which could block), can be read,
// is text (no NUL byte) and at most maxBytes long.
std::optional<Problem> InputFileProblem(const std::string &path, std::size_t maxBytes = 1 << 20);

// As above, and holds at least one of the sections "Net", "PORT1", "PORT2".
std::optional<Problem> ParameterFileProblem(const std::string &path);

// Which of "Net", "PORT1", "PORT2" a parameter file lacks (their fields keep the defaults).
std::vector<std::string> MissingParameterSections(const std::string &path);

} // namespace tolvane
