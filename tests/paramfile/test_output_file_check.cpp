#include "paramfile/output_file_check.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "temp_folder.h"

namespace tolvane {
namespace {

struct OutputCase {
    const char *label;
    // Builds the path to check in the test's folder.
    std::string (*make)(const test::TempFolder &folder);
    const char *mentions; // empty: the path is fit
};

class OutputFileCheck : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputFileCheck, AcceptsFilesAndNewNamesOnlyNamingWhatIsWrong) {
    const test::TempFolder folder;
    const std::string path = GetParam().make(folder);
    const auto found = OutputFileProblem(path);
    const std::string problem = found ? found->text : std::string();
    if (std::string(GetParam().mentions).empty()) {
        EXPECT_EQ(problem, "");
        return;
    }
    EXPECT_NE(problem.find(GetParam().mentions), std::string::npos) << problem;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputFileCheck,
    ::testing::Values(
        OutputCase{"ExistingFile", [](const auto &f) { return f.write("a.ini", "x"); }, ""},
        OutputCase{"NewName", [](const auto &f) { return f.path("new.csv"); }, ""},
        OutputCase{"Folder", [](const auto &f) { return f.dir().string(); }, "是文件夹"},
#ifdef _WIN32 // no FIFO in Windows' file system (its named pipes live apart)
        OutputCase{"Device", [](const auto &) { return std::string("NUL"); }, "是设备"},
#else
        OutputCase{"Fifo",
                   [](const auto &f) {
                       const std::string p = f.path("pipe");
                       ::mkfifo(p.c_str(), 0600);
                       return p;
                   },
                   "是命名管道（FIFO）"},
        OutputCase{"Device", [](const auto &) { return std::string("/dev/null"); }, "是设备"},
#endif
        // Refused for root too, whom access() would let write it.
        OutputCase{"ReadOnlyFile",
                   [](const auto &f) {
                       const std::string p = f.write("ro.ini", "x");
                       test::MakeReadOnly(p);
                       return p;
                   },
                   "是只读的"},
        OutputCase{"MissingFolder", [](const auto &f) { return f.path("nowhere/x.ini"); },
                   "不存在"},
#ifdef _WIN32 // Windows finds no path below a file; the file is then named as no folder
        OutputCase{"FileAsFolder", [](const auto &f) { return f.write("plain", "x") + "/x.ini"; },
                   "不是文件夹"},
#else
        OutputCase{"FileAsFolder", [](const auto &f) { return f.write("plain", "x") + "/x.ini"; },
                   "无法访问"},
#endif
        OutputCase{"Empty", [](const auto &) { return std::string(); }, "没有给出"}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
} // namespace tolvane
