// Encodings: our files are UTF-8; files saved in the Chinese Windows code page (GB18030) read
// correctly and stay GB18030 when written to.
#include "paramfile/ini_file.h"
#include "gb18030_check.h"
#include "paramfile/text_encoding.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// As a Windows editor in the Chinese code page saves it. The section name 指揮 ends in the byte
// 0x5D (']'), which only a decoder-aware reader gets right.
const std::string kGbFile = "; \xA1\xBE\xB1\xB8\xD7\xA2\xA1\xBF\r\n" // ; 【备注】
                            "[\xD6\xB8\x93\x5D]\r\n"                 // [指揮]
                            "Access=\xD6\xBB\xB6\xC1\r\n"            // 只读
                            "[PORT1]\r\n"
                            "Name=\xCE\xC2\xB6\xC8\xBC\xC4\xB4\xE6\xC6\xF7\r\n" // 温度寄存器
                            "Mode=\xB6\xC1\xD0\xB4\r\n";                        // 读写

void ExpectGbTextsIntact(const std::string &file) {
    EXPECT_EQ(IniReadString(file, "指揮", "Access", "d"), "只读");
    EXPECT_EQ(IniReadString(file, "PORT1", "Mode", "d"), "读写");
}

TEST(IniEncoding, Gb18030FileReadsAsUtf8) {
    if (!test::HaveGb18030())
        GTEST_SKIP() << test::kNoGb18030;
    test::TempFolder dir;
    const std::string file = dir.write("gb.Par", kGbFile);
    ExpectGbTextsIntact(file);
    EXPECT_EQ(IniReadString(file, "port1", "NAME", "d"), "温度寄存器");
}

TEST(IniEncoding, WriteIntoGb18030FileKeepsItGb18030) {
    if (!test::HaveGb18030())
        GTEST_SKIP() << test::kNoGb18030;
    test::TempFolder dir;
    const std::string file = dir.write("gb.Par", kGbFile);
    IniWriteString(file, "PORT1", "Name", "压力");
    IniWriteString(file, "指揮", "Note", "压力值");
    IniWriteString(file, "新节", "k", "只读");

    const std::string expected = "; \xA1\xBE\xB1\xB8\xD7\xA2\xA1\xBF\r\n"
                                 "[\xD6\xB8\x93\x5D]\r\n"
                                 "Access=\xD6\xBB\xB6\xC1\r\n"
                                 "NOTE=\xD1\xB9\xC1\xA6\xD6\xB5\r\n" // 压力值
                                 "[PORT1]\r\n"
                                 "NAME=\xD1\xB9\xC1\xA6\r\n" // 压力
                                 "Mode=\xB6\xC1\xD0\xB4\r\n"
                                 "[\xD0\xC2\xBD\xDA]\r\n" // [新节]
                                 "K=\xD6\xBB\xB6\xC1\r\n";
    EXPECT_EQ(test::ReadBytes(file), expected);
    ExpectGbTextsIntact(file);
    EXPECT_EQ(IniReadString(file, "PORT1", "Name", "d"), "压力");
}

TEST(IniEncoding, OurFilesAreUtf8WithoutBom) {
    test::TempFolder dir;
    const std::string file = dir.path("u.Par");
    IniWriteString(file, "寄存器", "Access", "只读");
    IniWriteString(file, "寄存器", "Mode", "读写");
    EXPECT_EQ(test::ReadBytes(file), "[寄存器]\nACCESS=只读\nMODE=读写\n");
    EXPECT_EQ(IniReadString(file, "寄存器", "access", "d"), "只读");
    EXPECT_EQ(IniReadString(file, "寄存器", "mode", "d"), "读写");
}

TEST(IniEncoding, Utf8BomIsAcceptedAndKept) {
    test::TempFolder dir;
    const std::string file = dir.write("bom.Par", "\xEF\xBB\xBF[Net]\nuIP=只读\n");
    EXPECT_EQ(IniReadString(file, "Net", "uIP", "d"), "只读");
    IniWriteString(file, "Net", "DNS1", "读写");
    EXPECT_EQ(test::ReadBytes(file), "\xEF\xBB\xBF[Net]\nuIP=只读\nDNS1=读写\n");
}

TEST(TextEncoding, Utf8ValidationIsStrict) {
    struct Row {
        const char *name;
        std::string bytes;
        bool valid;
    };
    const Row rows[] = {
        {"ascii", "abc", true},
        {"chinese", "只读", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"gb18030 bytes", "\xD6\xBB\xB6\xC1", false},
        {"overlong", "\xC0\x80", false},
        {"overlong three", "\xE0\x80\x80", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut short", "\xE5\x8F", false},
        {"lone continuation", "\x80", false},
    };
    for (const Row &r : rows)
        EXPECT_EQ(encoding::IsValidUtf8(r.bytes), r.valid) << r.name;
}

TEST(TextEncoding, Gb18030BothWays) {
    if (!test::HaveGb18030())
        GTEST_SKIP() << test::kNoGb18030;
    EXPECT_EQ(encoding::Gb18030ToUtf8("\xD6\xBB\xB6\xC1"), "只读");
    EXPECT_EQ(encoding::Gb18030ToUtf8("\x94\x39\xFC\x36"), "\xF0\x9F\x98\x80"); // four-byte form
    EXPECT_EQ(encoding::Utf8ToGb18030("读写"), "\xB6\xC1\xD0\xB4");
    EXPECT_EQ(encoding::Utf8ToGb18030("\xF0\x9F\x98\x80"), "\x94\x39\xFC\x36");
    EXPECT_EQ(encoding::Utf8ToGb18030("\xED\xA0\x80"), std::nullopt);
    // A byte GB18030 lacks does not hide what follows it.
    EXPECT_EQ(encoding::Gb18030ToUtf8("a\xFF\xD6\xBB"), "a\xEF\xBF\xBD只");
}

// Where the system has no converter, a GB18030 file still gives its ASCII keys and numbers, and
// nothing is written into it: a line read without the converter would go back corrupted.
TEST(IniEncoding, WithoutConverterGb18030FileKeepsAsciiAndRefusesWrites) {
    if (test::HaveGb18030())
        GTEST_SKIP() << "this system converts GB18030; the case without a converter runs where "
                        "there is none (the Windows build under Wine)";
    test::TempFolder dir;
    const std::string file = dir.write("gb.Par", kGbFile + "Port=502\r\n");
    EXPECT_EQ(IniReadInteger(file, "PORT1", "Port", 0), 502);
    EXPECT_EQ(IniReadString(file, "PORT1", "Mode", "d"),
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_THROW(IniWriteString(file, "PORT1", "Port", "503"), Failure);
    EXPECT_EQ(test::ReadBytes(file), kGbFile + "Port=502\r\n");
    EXPECT_EQ(dir.names(), std::set<std::string>{"gb.Par"});
}

} // namespace
} // namespace tolvane
