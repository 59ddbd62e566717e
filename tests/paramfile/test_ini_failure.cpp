// Writes that cannot be done: a clear error naming the file, and nothing lost or left over.
// Produced so that they also fail when the tests run as root.
#include "field_samples.h"
#include "paramfile/ini_file.h"
#include "paramfile/parameter_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <functional>

namespace tolvane {
namespace {

const std::string kOriginal = "; keep\r\n[Net]\r\nuIP=1.1.1.1\r\n";

struct Failure {
    const char *name;
    std::function<std::string(test::TempFolder &)> prepare; // returns the path to write
    const char *reason;
};

const Failure kFailures[] = {
    {"missing folder", [](auto &dir) { return dir.path("no-such-folder/x.Par"); },
     "No such file or directory"},
    {"under a regular file",
     [](auto &dir) {
         dir.write("plain.txt", "not a folder");
         return dir.path("plain.txt/x.Par");
     },
#ifdef _WIN32
     // Windows says only that the path is not found.
     "No such file or directory"},
#else
     "Not a directory"},
#endif
    {"read-only file",
     [](auto &dir) {
         const std::string p = dir.write("ro.Par", kOriginal);
         test::MakeReadOnly(p);
         return p;
     },
     "Permission denied"},
};

void PrintTo(const Failure &f, std::ostream *os) {
    *os << f.name;
}

struct Write {
    const char *name;
    std::function<void(const std::string &)> op;
    bool needsFile = false; // erasing from a missing file has nothing to do, so cannot fail
};

const Write kWrites[] = {
    {"string", [](auto &f) { IniWriteString(f, "Net", "uIP", "2.2.2.2"); }},
    {"string as is", [](auto &f) { IniWriteStringAsIs(f, "New", "k", "v"); }},
    {"integer", [](auto &f) { IniWriteInteger(f, "Net", "BR", 3); }},
    {"bool", [](auto &f) { IniWriteBool(f, "Net", "DHCP", true); }},
    {"erase", [](auto &f) { IniEraseSection(f, "Net"); }, true},
    {"save", [](auto &f) { SaveParameterFile(f, test::DistinctFields()); }},
};

class IniWriteFailure : public testing::TestWithParam<Failure> {};

TEST_P(IniWriteFailure, ThrowsNamingTheFileAndKeepsEverything) {
    const Failure &c = GetParam();
    for (const Write &w : kWrites) {
        SCOPED_TRACE(w.name);
        test::TempFolder dir;
        const std::string file = c.prepare(dir);
        const auto namesBefore = dir.names();
        if (w.needsFile && !std::filesystem::exists(file)) {
            EXPECT_NO_THROW(w.op(file));
            EXPECT_EQ(dir.names(), namesBefore);
            continue;
        }
        try {
            w.op(file);
            ADD_FAILURE() << "no Failure";
        } catch (const tolvane::Failure &e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("无法写入文件 “" + file + "”：", 0), 0u) << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        }
        EXPECT_EQ(dir.names(), namesBefore) << "file created or temporary file left";
        if (std::filesystem::exists(file)) {
            EXPECT_EQ(test::ReadBytes(file), kOriginal);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, IniWriteFailure, testing::ValuesIn(kFailures),
                         [](const auto &info) {
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (ch == ' ' || ch == '-')
                                     ch = '_';
                             return name;
                         });

TEST(IniWriteFailure, ReadOnlyCheckDoesNotStopReads) {
    test::TempFolder dir;
    const std::string file = dir.write("ro.Par", kOriginal);
    test::MakeReadOnly(file);
    EXPECT_EQ(IniReadString(file, "net", "UIP", "d"), "1.1.1.1");
}

} // namespace
} // namespace tolvane
