// The operating system's file calls (file_system.h) as this platform's file makes them: the
// POSIX one here, the Win32 one in the Windows build under Wine.
#include "paramfile/file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <string>

#include "field_samples.h"
#include "paramfile/ini_file.h"
#include "paramfile/parameter_file.h"
#include "temp_folder.h"

namespace tolvane {
namespace {

#ifdef _WIN32
const char *const kDevice = "NUL";
#else
const char *const kDevice = "/dev/null";
#endif

// Every byte value, and the line ends and Ctrl-Z that a text-mode stream would change.
std::string EveryByte() {
    std::string bytes = "\r\n\n\r\x1A";
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

struct NameCase {
    const char *label;
    const char *name;
};

class FileNames : public testing::TestWithParam<NameCase> {};

// The name reaches the system as the user typed it (UTF-8 here, UTF-16 on Windows) and the bytes
// come back unchanged; nothing else is left in the folder.
TEST_P(FileNames, BytesGoAndComeBackUnchanged) {
    test::TempFolder dir;
    const std::string path = dir.path(GetParam().name);
    ASSERT_EQ(fs::ReplaceWhole(path, EveryByte(), nullptr), 0);
    EXPECT_EQ(dir.names(), std::set<std::string>{GetParam().name});
    EXPECT_EQ(test::ReadBytes(path), EveryByte());

    const fs::FileContent read = fs::ReadWhole(path);
    EXPECT_EQ(read.error, 0);
    EXPECT_EQ(read.type, fs::FileType::Regular);
    EXPECT_EQ(read.size, 261);
    EXPECT_EQ(read.bytes, EveryByte());

    // Replacing an existing file: the new bytes, still one file.
    const fs::FileContent before = fs::ReadWhole(path);
    ASSERT_EQ(fs::ReplaceWhole(path, "[Net]\r\n", &before.attributes), 0);
    EXPECT_EQ(test::ReadBytes(path), "[Net]\r\n");
    EXPECT_EQ(dir.names(), std::set<std::string>{GetParam().name});
}

// A parameter file saved under the name and loaded back gives the same fields.
TEST_P(FileNames, ParameterFileSavesAndLoadsBack) {
    test::TempFolder dir;
    const std::string path = dir.path(GetParam().name);
    SaveParameterFile(path, test::DistinctFields());
    SettingsFields loaded;
    test::MarkUnloadedFields(loaded);
    loaded.port2Visible = false;
    loaded.dbRangeVisible = true;
    LoadParameterFile(path, loaded);
    SettingsFields expected = test::DistinctFields();
    test::MarkUnloadedFields(expected); // command counts, delays, version, remote IP stay
    expected.port2Visible = false;
    expected.dbRangeVisible = true;
    test::ExpectSameFields(loaded, expected);
    EXPECT_EQ(IniReadString(path, "PORT1", "ID", "d"), "只读1");
}

INSTANTIATE_TEST_SUITE_P(Cases, FileNames,
                         testing::Values(NameCase{"Ascii", "module.Par"},
                                         NameCase{"Chinese", "参数 备份.Par"},
                                         NameCase{"FourByteCharacter", "\xF0\x9F\x98\x80.ini"}),
                         [](const auto &info) { return std::string(info.param.label); });

// A replace that fails at its last step (a folder stands where the file would go) leaves what
// was there and no temporary file.
TEST(FileSystem, FailedReplaceLeavesTheOldAndNoTemporaryFile) {
    test::TempFolder dir;
    const std::string folder = dir.path("taken.Par");
    std::filesystem::create_directory(test::Native(folder));
    dir.write("taken.Par/inside.txt", "kept");
    EXPECT_NE(fs::ReplaceWhole(folder, "new", nullptr), 0);
    EXPECT_EQ(dir.names(), std::set<std::string>{"taken.Par"});
    EXPECT_EQ(test::ReadBytes(dir.path("taken.Par/inside.txt")), "kept");
}

// A file another program holds open: Windows refuses to replace it, and the old file stays
// whole with a clear error; POSIX replaces it, and the other program reads on in the old one.
TEST(FileSystem, FileOpenElsewhere) {
    test::TempFolder dir;
    const std::string file = dir.write("open.Par", "[Net]\nuIP=1.1.1.1\n");
    std::ifstream other(test::Native(file), std::ios::binary);
    ASSERT_TRUE(other.is_open());
#ifdef _WIN32
    try {
        IniWriteString(file, "Net", "uIP", "2.2.2.2");
        ADD_FAILURE() << "no Failure";
    } catch (const Failure &e) {
        EXPECT_EQ(std::string(e.what()).rfind("无法写入文件 “" + file + "”：", 0), 0u) << e.what();
    }
    other.close();
    EXPECT_EQ(test::ReadBytes(file), "[Net]\nuIP=1.1.1.1\n");
#else
    IniWriteString(file, "Net", "uIP", "2.2.2.2");
    EXPECT_EQ(test::ReadBytes(file), "[Net]\nUIP=2.2.2.2\n");
    const std::string seen{std::istreambuf_iterator<char>(other), std::istreambuf_iterator<char>()};
    EXPECT_EQ(seen, "[Net]\nuIP=1.1.1.1\n");
#endif
    EXPECT_EQ(dir.names(), std::set<std::string>{"open.Par"});
}

TEST(FileSystem, ExamineAndReadTellWhatIsThere) {
    test::TempFolder dir;
    const struct {
        const char *label;
        std::string path;
        int error;
        fs::FileType type;
    } cases[] = {
        {"file", dir.write("a.ini", "x"), 0, fs::FileType::Regular},
        {"folder", test::Utf8(dir.dir()), 0, fs::FileType::Folder},
        {"device", kDevice, 0, fs::FileType::Device},
        {"missing", dir.path("none.ini"), ENOENT, fs::FileType::Other},
    };
    for (const auto &c : cases) {
        const fs::PathInfo info = fs::Examine(c.path);
        EXPECT_EQ(info.error, c.error) << c.label;
        EXPECT_EQ(info.type, c.type) << c.label;
        const fs::FileContent read = fs::ReadWhole(c.path);
        EXPECT_EQ(read.error, c.error) << c.label;
        EXPECT_EQ(read.type, c.type) << c.label;
        EXPECT_EQ(read.bytes, c.type == fs::FileType::Regular ? "x" : "") << c.label;
    }
}

TEST(FileSystem, ReadOnlyFileIsSeenAsSuch) {
    test::TempFolder dir;
    const std::string file = dir.write("ro.ini", "x");
    EXPECT_FALSE(fs::Examine(file).readOnly);
    test::MakeReadOnly(file);
    EXPECT_TRUE(fs::Examine(file).readOnly);
    EXPECT_TRUE(fs::ReadWhole(file).attributes.readOnly);
}

TEST(FileSystem, ParentFolderAsThePlatformWritesPaths) {
    const struct {
        const char *path;
        const char *folder;
    } cases[] = {
        {"x.ini", "."},        {"a/b/c.ini", "a/b"},
#ifdef _WIN32
        {"C:\\x.ini", "C:\\"}, {"C:\\a\\b.ini", "C:\\a"}, {"a/b\\c.ini", "a/b"},
        {"C:x.ini", "C:"},     {"\\x.ini", "\\"},
#else
        {"/x.ini", "/"},
        {"a\\b.ini", "."}, // a backslash is part of a POSIX name
#endif
    };
    for (const auto &c : cases)
        EXPECT_EQ(fs::ParentFolder(c.path), c.folder) << c.path;
}

} // namespace
} // namespace tolvane
