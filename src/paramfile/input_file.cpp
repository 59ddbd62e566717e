/*
 * Reads a given file whole through fs::ReadWhole and turns the outcome into one InputFileRead: the
 * bytes when all went well, else a single Problem with the errno or size behind it. The checks run
 * in a fixed order, so a regular file over the limit reports TooBig even when reading it also
 * failed.
 */
#include "paramfile/input_file.h"

#include <cerrno>
#include <utility>

#include "paramfile/file_system.h"

namespace tolvane {

namespace {

// Leaves bytes empty, and error stays 0 for the problems that carry no errno.
InputFileRead Failed(InputFileRead::Problem problem, int error = 0) {
    InputFileRead read;
    read.problem = problem;
    read.error = error;
    return read;
}

} // namespace

InputFileRead ReadInputFile(const std::string &path, std::size_t maxBytes) {
    fs::FileContent file = fs::ReadWhole(path, maxBytes);
    if (!file.opened)
        return Failed(file.error == ENOENT || file.error == ENOTDIR
                          ? InputFileRead::Problem::Missing
                          : InputFileRead::Problem::Unreadable,
                      file.error);
    if (file.error != 0 && file.type != fs::FileType::Regular)
        return Failed(InputFileRead::Problem::Unreadable, file.error); // could not examine it
    if (file.type != fs::FileType::Regular)
        return Failed(InputFileRead::Problem::NotRegularFile);
    if (static_cast<unsigned long long>(file.size) > maxBytes) {
        InputFileRead read = Failed(InputFileRead::Problem::TooBig);
        read.size = file.size;
        return read;
    }
    // Only a regular file within the size limit gets here, so this error comes from reading the
    // file itself.
    if (file.error != 0)
        return Failed(InputFileRead::Problem::Unreadable, file.error);
    if (file.bytes.size() > maxBytes) { // it grew while being read
        InputFileRead big = Failed(InputFileRead::Problem::TooBig);
        big.size = static_cast<long long>(file.bytes.size());
        return big;
    }
    InputFileRead read;
    read.bytes = std::move(file.bytes);
    return read;
}

} // namespace tolvane
