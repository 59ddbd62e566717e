#pragma once
// The one way the program reads a file it was given (parameter files, command tables, firmware
// images): opened without blocking and checked on the open file itself, so that a FIFO or a
// device put in its place between a check and the read can neither hang nor feed the program.
#include <cstddef>
#include <string>

namespace tolvane {

struct InputFileRead {
    enum class Problem { None, Missing, NotRegularFile, TooBig, Unreadable };
    Problem problem = Problem::None;
    int error = 0;      // errno for Missing and Unreadable
    std::string bytes;  // the whole file when problem is None
    long long size = 0; // the file's size for TooBig
};

// Reads at most maxBytes; a longer file is TooBig.
InputFileRead ReadInputFile(const std::string &path, std::size_t maxBytes);

} // namespace tolvane
