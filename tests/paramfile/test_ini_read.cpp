// Reading values: name matching, trimming, defaults, and files in every line-end style.
#include "paramfile/ini_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <vector>

namespace tolvane {
namespace {

// One way of saving kContent: the line end placed between lines, and whether an empty line
// separates sections; name labels the test case.
struct Layout {
    const char *name;
    const char *eol;
    bool blankBetweenSections;
};

// The same content as a Windows or a Linux editor might have saved it.
std::string Compose(const std::vector<std::vector<std::string>> &sections, const Layout &layout) {
    std::string out;
    // With blankBetweenSections, one extra eol goes before every section after the first, so
    // CRLF_blank gives "...Indented = yes\r\n\r\n[Other]..." while CRLF gives
    // "...yes\r\n[Other]...".
    for (std::size_t s = 0; s < sections.size(); ++s) {
        if (s > 0 && layout.blankBetweenSections)
            out += layout.eol;
        for (std::size_t i = 0; i < sections[s].size(); ++i) {
            // True only for the final line of the final section, so every layout ends in
            // "Last=end" with no line end.
            const bool lastLine = s + 1 == sections.size() && i + 1 == sections[s].size();
            out += sections[s][i];
            if (!lastLine) // the last line has no line end, as many editors leave it
                out += layout.eol;
        }
    }
    return out;
}

// The first group has no header, so "top" lies outside any section; each [Net] line feeds one row
// of kReads: a padded value, an empty value, blanks only, a second '=', a repeated key, a
// commented key and an indented key.
const std::vector<std::vector<std::string>> kContent = {
    {"; saved by hand", "top=outside any section"},
    {"[Net]", "uIP = 10.0.0.7 ", "Blank=", "Spaces=   \t ", "Url=http://x?a=b", "dup=first",
     "dup=second", ";Commented=yes", "  Indented = yes"},
    {"[Other]", "uIP=other section", "Last=end"},
};

struct ReadCase {
    const char *name;
    const char *section;
    const char *key;
    const char *expected; // "DEF" is the default passed in
};

// Every row is checked under all four layouts; a value that is empty after trimming reads like a
// missing key and gives the default.
const ReadCase kReads[] = {
    {"trimmed", "Net", "uIP", "10.0.0.7"},
    {"names ignore case", "NET", "UIP", "10.0.0.7"},
    {"empty value", "Net", "Blank", "DEF"},
    {"only blanks", "Net", "Spaces", "DEF"},
    {"split at first equals", "Net", "Url", "http://x?a=b"},
    {"first duplicate wins", "Net", "dup", "first"},
    {"comment is no key", "Net", "Commented", "DEF"},
    {"indented key", "net", "indented", "yes"},
    {"same key other section", "Other", "uIP", "other section"},
    {"last line without line end", "Other", "Last", "end"},
    {"key before any section", "Net", "top", "DEF"},
    {"missing section", "Missing", "uIP", "DEF"},
    {"missing key", "Net", "absent", "DEF"},
};

void PrintTo(const Layout &l, std::ostream *os) {
    *os << l.name;
}

class IniReadLayout : public testing::TestWithParam<Layout> {};

// One file per layout, read with all of kReads, so a difference in line ends or blank lines shows
// up as a failing row named by c.name.
TEST_P(IniReadLayout, EveryLayoutReadsTheSameValues) {
    test::TempFolder dir;
    const std::string file = dir.write("read.ini", Compose(kContent, GetParam()));
    for (const ReadCase &c : kReads)
        EXPECT_EQ(IniReadString(file, c.section, c.key, "DEF"), c.expected) << c.name;
}

// Test names come from Layout.name, so the four cases appear as LF, LF_blank, CRLF and CRLF_blank.
INSTANTIATE_TEST_SUITE_P(Layouts, IniReadLayout,
                         testing::Values(Layout{"LF", "\n", false}, Layout{"LF_blank", "\n", true},
                                         Layout{"CRLF", "\r\n", false},
                                         Layout{"CRLF_blank", "\r\n", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A leading '+' and surrounding blanks are accepted; anything out of the 32-bit signed range, hex,
// a fraction, trailing text, a doubled sign, a bare sign or nothing gives the default 99.
TEST(IniRead, IntegersAreStrictSignedDecimals) {
    struct Row {
        const char *value;
        std::int32_t expected;
    };
    const Row rows[] = {
        {"42", 42},
        {"-17", -17},
        {"+5", 5},
        {"  12  ", 12},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", 99}, // out of range: default
        {"-2147483649", 99},
        {"0x10", 99},
        {"abc", 99},
        {"12abc", 99},
        {"1.5", 99},
        {"+-1", 99},
        {"-", 99},
        {"", 99},
    };
    test::TempFolder dir;
    std::string content = "[N]\n";
    // Row i is stored as key "k<i>" in section N and read back as "K<i>" in "n", so name matching
    // ignores case here too.
    for (std::size_t i = 0; i < std::size(rows); ++i)
        content += "k" + std::to_string(i) + "=" + rows[i].value + "\n";
    const std::string file = dir.write("int.ini", content);
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(IniReadInteger(file, "n", "K" + std::to_string(i), 99), rows[i].expected)
            << "value \"" << rows[i].value << "\"";
    // A missing key gives the default that was passed, here -3.
    EXPECT_EQ(IniReadInteger(file, "N", "missing", -3), -3);
}

// A missing file, a path through a missing folder, a folder in place of the file and an empty file
// all give the default without throwing.
TEST(IniRead, UnreadableSourcesGiveDefaults) {
    test::TempFolder dir;
    EXPECT_EQ(IniReadString(dir.path("missing.ini"), "Net", "uIP", "d"), "d");
    EXPECT_EQ(IniReadInteger(dir.path("missing.ini"), "Net", "BR", 7), 7);
    EXPECT_EQ(IniReadString(dir.path("no/such/folder.ini"), "Net", "uIP", "d"), "d");
    // A folder where the file should be.
    EXPECT_EQ(IniReadString(dir.dir().string(), "Net", "uIP", "d"), "d");
    EXPECT_EQ(IniReadString(dir.write("empty.ini", ""), "Net", "uIP", "d"), "d");
}

} // namespace
} // namespace tolvane
