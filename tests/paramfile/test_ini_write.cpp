// Writing and erasing: only the lines a write is about change; every other byte stays.
#include "paramfile/ini_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace tolvane {
namespace {

using Op = std::function<void(const std::string &file)>;

// op runs on the path, and the file must then equal after byte for byte.
struct EditCase {
    const char *name;
    const char *before; // nullptr: the file does not exist
    Op op;
    const char *after;
};

// The expected texts show that IniWriteString, IniWriteInteger and IniWriteBool store the key
// upper-cased with no blanks around '=', keep the existing header's spelling, and write bools as 1
// or 0. Erasing removes every header that matches in any case, its keys, its own comments and its
// blank lines, but keeps comment lines just above the next header.
const EditCase kEdits[] = {
    {"creates a missing file", nullptr, [](auto &f) { IniWriteString(f, "Net", "uIP", "1.2.3.4"); },
     "[Net]\nUIP=1.2.3.4\n"},
    {"replaces a value, keeps the rest", "; c\n[Net]\nuIP = old\nother=x\n\n[B]\nk=v\n",
     [](auto &f) { IniWriteString(f, "Net", "uIP", "new"); },
     "; c\n[Net]\nUIP=new\nother=x\n\n[B]\nk=v\n"},
    {"names match in any case", "[net]\nuip=1\n",
     [](auto &f) { IniWriteString(f, "NET", "Uip", "2"); }, "[net]\nUIP=2\n"},
    {"first duplicate is replaced", "[A]\nk=1\nk=2\n",
     [](auto &f) { IniWriteInteger(f, "A", "k", 9); }, "[A]\nK=9\nk=2\n"},
    {"new key after last key line", "[Net]\na=1\n; note\n\n\n[B]\nk=v\n",
     [](auto &f) { IniWriteInteger(f, "Net", "b", 2); }, "[Net]\na=1\nB=2\n; note\n\n\n[B]\nk=v\n"},
    {"new key into empty section", "[Net]\n\n[B]\n",
     [](auto &f) { IniWriteBool(f, "Net", "dhcp", true); }, "[Net]\nDHCP=1\n\n[B]\n"},
    {"new section after last line without line end", "[A]\nk=v",
     [](auto &f) { IniWriteBool(f, "Net", "dhcp", false); }, "[A]\nk=v\n[Net]\nDHCP=0\n"},
    {"new lines follow CRLF", "[A]\r\nk=v\r\n",
     [](auto &f) {
         // x joins the existing section A after k, and y opens the new section B; both new lines
         // take CRLF from the file's existing lines.
         IniWriteInteger(f, "A", "x", -1);
         IniWriteInteger(f, "B", "y", 2);
     },
     "[A]\r\nk=v\r\nX=-1\r\n[B]\r\nY=2\r\n"},
    {"each line keeps its own line end", "[A]\r\nk=1\nj=2\r\n",
     [](auto &f) { IniWriteString(f, "A", "k", "3"); }, "[A]\r\nK=3\nj=2\r\n"},
    {"as-is keeps the key's spelling", "[A]\nkey=1\n",
     [](auto &f) {
         // "Key" matches the existing "key" regardless of case, so that line is replaced with the
         // new spelling; "mixedCase" is new and is appended as given.
         IniWriteStringAsIs(f, "A", "Key", "2");
         IniWriteStringAsIs(f, "A", "mixedCase", "3");
     },
     "[A]\nKey=2\nmixedCase=3\n"},
    {"upper-casing touches ASCII letters only", nullptr,
     [](auto &f) { IniWriteString(f, "寄存器", "名称a_b", "值"); }, "[寄存器]\n名称A_B=值\n"},
    {"value is stored exactly", "[A]\n", [](auto &f) { IniWriteString(f, "A", "s", "a=b ; c"); },
     "[A]\nS=a=b ; c\n"},
    {"erase keeps comments of the next section", "[A]\na=1\n\n; about B\n[B]\nb=2\n[a]\nc=3\n",
     [](auto &f) { IniEraseSection(f, "A"); }, "; about B\n[B]\nb=2\n"},
    {"erase removes the section's own comments", "[A]\n; x is the id\nx=1\n\n[B]\nb=2\n",
     [](auto &f) { IniEraseSection(f, "a"); }, "[B]\nb=2\n"},
    {"erase of the last section", "[A]\na=1\n\n[B]\nb=2\n",
     [](auto &f) { IniEraseSection(f, "B"); }, "[A]\na=1\n\n"},
    {"erase of a missing section changes nothing", "[A]\r\na=1",
     [](auto &f) { IniEraseSection(f, "B"); }, "[A]\r\na=1"},
};

// Failure messages then show the case's name rather than its bytes.
void PrintTo(const EditCase &c, std::ostream *os) {
    *os << c.name;
}

class IniEdit : public testing::TestWithParam<EditCase> {};

TEST_P(IniEdit, ChangesOnlyWhatItMust) {
    const EditCase &c = GetParam();
    test::TempFolder dir;
    const std::string file = dir.path("edit.ini");
    if (c.before)
        dir.write("edit.ini", c.before);
    c.op(file);
    EXPECT_EQ(test::ReadBytes(file), c.after);
    EXPECT_EQ(dir.names(), std::set<std::string>{"edit.ini"}) << "temporary file left behind";
}

// Any character that is not a letter or digit becomes '_', e.g. "as-is keeps the key's spelling"
// becomes "as_is_keeps_the_key_s_spelling".
INSTANTIATE_TEST_SUITE_P(Cases, IniEdit, testing::ValuesIn(kEdits), [](const auto &info) {
    std::string name = info.param.name;
    for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// A read trims the blanks a write kept, INT32_MIN survives the round trip, and true reads back as
// the integer 1.
TEST(IniWrite, WrittenValuesReadBack) {
    test::TempFolder dir;
    const std::string file = dir.path("rt.ini");
    IniWriteString(file, "Net", "uIP", "  padded  ");
    IniWriteInteger(file, "Net", "BR", INT32_MIN);
    IniWriteBool(file, "Net", "DHCP", true);
    EXPECT_EQ(IniReadString(file, "Net", "uIP", "d"), "padded"); // blanks carry no meaning
    EXPECT_EQ(IniReadInteger(file, "Net", "br", 0), INT32_MIN);
    EXPECT_EQ(IniReadInteger(file, "net", "Dhcp", 0), 1);
}

// Erasing from a file that does not exist must not create it.
TEST(IniWrite, EraseOfMissingFileCreatesNothing) {
    test::TempFolder dir;
    IniEraseSection(dir.path("none.ini"), "Net");
    EXPECT_TRUE(dir.names().empty());
}

// Mode owner read/write plus group read must be the same after the write replaces the file's
// contents.
TEST(IniWrite, ReplacedFileKeepsItsPermissionBits) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no POSIX permission bits";
#endif
    test::TempFolder dir;
    const std::string file = dir.write("perm.ini", "[A]\nk=1\n");
    using std::filesystem::perms;
    std::filesystem::permissions(file, perms::owner_read | perms::owner_write | perms::group_read);
    IniWriteString(file, "A", "k", "2");
    EXPECT_EQ(std::filesystem::status(file).permissions(),
              perms::owner_read | perms::owner_write | perms::group_read);
}

// The write goes through the link: the link stays a link, and only the file it points to gets the
// new value.
TEST(IniWrite, SymbolicLinkStaysAndItsTargetChanges) {
#ifdef _WIN32
    GTEST_SKIP() << "making a symbolic link needs a privilege on Windows; a link there is "
                    "replaced by the file, not followed";
#endif
    test::TempFolder dir;
    const std::string target = dir.write("real.ini", "[A]\nk=1\n");
    const std::string link = dir.path("link.ini");
    std::filesystem::create_symlink(target, link);
    IniWriteString(link, "A", "k", "2");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(test::ReadBytes(target), "[A]\nK=2\n");
}

// Texts that cannot live on one INI line are refused before the file is touched.
TEST(IniWrite, UnstorableNamesAndValuesAreRefused) {
    // Each row breaks exactly one rule; IniWriteStringAsIs is used, so no upper-casing of the key
    // takes part.
    struct Row {
        const char *name;
        std::string section, key, value;
    };
    // A key of one blank counts as empty, and the value "\xB6\xC1" is refused because it is not
    // valid UTF-8.
    const Row rows[] = {
        {"line break in value", "A", "k", "one\ntwo"},
        {"carriage return in value", "A", "k", "one\rtwo"},
        {"equals in key", "A", "k=x", "v"},
        {"empty key", "A", " ", "v"},
        {"key like a comment", "A", ";k", "v"},
        {"key like a header", "A", "[k", "v"},
        {"bracket in section", "A]", "k", "v"},
        {"empty section", "", "k", "v"},
        {"value not UTF-8", "A", "k", "\xB6\xC1"},
    };
    test::TempFolder dir;
    const std::string before = "[A]\nk=1\n";
    const std::string file = dir.write("refuse.ini", before);
    // One file serves every row, so any row that changed it would also make the byte check fail
    // for the rows that follow.
    for (const Row &r : rows) {
        try {
            IniWriteStringAsIs(file, r.section, r.key, r.value);
            ADD_FAILURE() << r.name << ": no Failure";
        } catch (const Failure &e) {
            // The Failure text must contain the file's path.
            EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << r.name;
        }
        EXPECT_EQ(test::ReadBytes(file), before) << r.name;
    }
}

} // namespace
} // namespace tolvane
