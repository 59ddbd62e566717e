#pragma once
// Files of the build that tests use (tolvane-cli and the simulators they start, the upgrade
// library they load) are named by their path relative to the folder of the test program, as
// tolvane_test_executable compiles it in (TOLVANE_CLI_PATH, TOLVANE_SIM_PATH). A relative path
// is the same in every build folder and clone, so the compiler cache serves one object to all
// of them.
#include <QString>
#include <filesystem>

namespace tolvane::testing {

inline QString BuiltFile(const char *relativeToTestProgram) {
    static const std::filesystem::path testFolder =
        std::filesystem::read_symlink("/proc/self/exe").parent_path();
    return QString::fromStdString((testFolder / relativeToTestProgram).lexically_normal().string());
}

} // namespace tolvane::testing
