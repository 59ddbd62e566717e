// Reading a file the user named: never blocks, never reads what is not a regular file.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "paramfile/input_file.h"
#include "temp_folder.h"

namespace tolvane {
namespace {

using Problem = InputFileRead::Problem;

// A character device every system has.
#ifdef _WIN32
const char *const kDevice = "NUL";
#else
const char *const kDevice = "/dev/null";
#endif

TEST(InputFile, ReadsRegularFilesWithinTheLimitAndRefusesTheRest) {
    test::TempFolder folder;
    const std::string small = folder.write("small.par", "[Net]\nIp=1.2.3.4\n");
    const std::string empty = folder.write("empty.par", "");
    const std::string big = folder.write("big.bin", std::string(101, 'x'));
    struct Case {
        std::string path;
        Problem problem;
        std::string bytes;
    };
    std::vector<Case> cases = {
        {small, Problem::None, "[Net]\nIp=1.2.3.4\n"},
        {empty, Problem::None, ""},
        {big, Problem::TooBig, ""},
        {folder.path("missing.par"), Problem::Missing, ""},
        {folder.path("small.par/below"), Problem::Missing, ""},
        {folder.dir().string(), Problem::NotRegularFile, ""},
        {kDevice, Problem::NotRegularFile, ""},
    };
#ifndef _WIN32 // Windows has no FIFO in its file system (its named pipes live apart)
    const std::string fifo = folder.path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({fifo, Problem::NotRegularFile, ""}); // no writer: would block a plain open
#endif
    for (const auto &c : cases) {
        const InputFileRead read = ReadInputFile(c.path, 100);
        EXPECT_EQ(read.problem, c.problem) << c.path;
        EXPECT_EQ(read.bytes, c.bytes) << c.path;
    }
    EXPECT_EQ(ReadInputFile(big, 100).size, 101);
    EXPECT_EQ(ReadInputFile(big, 101).bytes, std::string(101, 'x'));
    EXPECT_EQ(ReadInputFile(folder.path("missing.par"), 100).error, ENOENT);
}

} // namespace
} // namespace tolvane
