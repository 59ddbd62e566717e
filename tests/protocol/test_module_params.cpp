/*
 * Tests the 210-byte parameter block and the text forms of its fields. It covers which layout a
 * version selects, how the version is read, and how IP, MAC and integer texts are written and
 * read. The readers shown are lenient about extra parts and out-of-range values, but throw Failure
 * on texts they cannot read, with a message that points at the text or the faulty part.
 */
#include <gtest/gtest.h>

#include "protocol/module_params.h"

using namespace tolvane;

// Versions 0 to 45 and 101 to 145 select Early, 46, 99, 146 and 65535 select Late, and 100 has
// none, so each boundary is pinned from both sides.
TEST(Layout, ForVersion) {
    const struct {
        std::uint16_t version;
        std::optional<Layout> layout;
    } rows[] = {{0, Layout::Early},   {45, Layout::Early}, {46, Layout::Late},
                {99, Layout::Late},   {100, std::nullopt}, {101, Layout::Early},
                {145, Layout::Early}, {146, Layout::Late}, {65535, Layout::Late}};
    for (const auto &r : rows)
        EXPECT_EQ(LayoutForVersion(r.version), r.layout) << "version " << r.version;
}

TEST(Layout, BlockIsExactly210BytesAndVersionIsLittleEndian) {
    ModuleParams p;
    static_assert(sizeof(p.bytes) == 210);
    // Bytes 128 and 129 hold the version low byte first: 0x34 then 0x12 reads as 0x1234.
    p.bytes[128] = 0x34;
    p.bytes[129] = 0x12;
    EXPECT_EQ(p.version(), 0x1234);
    // The array has 211 bytes, so the 211-byte call stays in bounds; only a length of exactly 210
    // gives a block.
    std::uint8_t data[211] = {};
    EXPECT_TRUE(ModuleParams::fromBytes(data, 210).has_value());
    EXPECT_FALSE(ModuleParams::fromBytes(data, 209).has_value());
    EXPECT_FALSE(ModuleParams::fromBytes(data, 211).has_value());
}

TEST(TextForms, AddressesToText) {
    EXPECT_EQ(IpToText({0xC0, 0xA8, 0x00, 0x03}), "192.168.0.3");
    EXPECT_EQ(IpToText({0, 0, 0, 0}), "0.0.0.0");
    EXPECT_EQ(MacToText({0x00, 0x00, 0x00, 0x22, 0x36, 0x78}), "00-00-00-22-36-78");
    EXPECT_EQ(MacToText({0x0A, 0xBC, 0x00, 0x00, 0x00, 0x01}), "0A-BC-00-00-00-01");
}

TEST(TextForms, TextToIp) {
    using Ip = std::array<std::uint8_t, 4>;
    const struct {
        const char *text;
        Ip bytes;
    } rows[] = {
        {"192.168.0.3", {192, 168, 0, 3}}, {"1.2.3.4.5", {1, 2, 3, 4}},
        {"256.1.1.1", {0, 1, 1, 1}},       {"300.-1.0.0", {44, 255, 0, 0}},
        {" 10.0.0.1 ", {10, 0, 0, 1}},     {"10 0 0 1", {10, 0, 0, 1}},
    };
    // TextToIp wraps values modulo 256 (300 gives 44, -1 gives 255), drops parts past the fourth,
    // and accepts spaces around or between parts.
    for (const auto &r : rows)
        EXPECT_EQ(TextToIp(r.text), r.bytes) << r.text;
}

TEST(TextForms, ConversionErrorsNameTheTextAndTheReason) {
    const struct {
        const char *text;
        const char *mentions;
    } ipRows[] = {{"1.2.3", "1.2.3"}, {"", "0 段"}, {"1.2.x.4", "“x”"}, {"1..2.3", "第 2 段"}};
    // Each message must contain the given piece. That is the text itself, the part count 0 for
    // empty input, the quoted bad part, or the number of the empty part (the second in 1..2.3).
    for (const auto &r : ipRows) {
        try {
            TextToIp(r.text);
            ADD_FAILURE() << "no error for " << r.text;
        } catch (const Failure &e) {
            EXPECT_NE(std::string(e.what()).find(r.mentions), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(TextToMac("00-11-22-33-44"), Failure);
    EXPECT_THROW(TextToMac("00-11-22-33-44-GG"), Failure);
    EXPECT_THROW(TextToInt(""), Failure);
    EXPECT_THROW(TextToInt("12a"), Failure);
    EXPECT_THROW(TextToInt("99999999999"), Failure);
    EXPECT_EQ(TextToInt("-1"), -1);
    EXPECT_EQ(TextToInt(" 70000 "), 70000);
}

TEST(TextForms, TextToMac) {
    using Mac = std::array<std::uint8_t, 6>;
    EXPECT_EQ(TextToMac("aa-bb-cc-dd-ee-ff"), (Mac{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
    EXPECT_EQ(TextToMac("00-00-00-22-36-78-99"), (Mac{0, 0, 0, 0x22, 0x36, 0x78}));
    // A seventh pair is dropped, one-digit parts are accepted, and 1FF keeps its low byte 0xFF;
    // five pairs still throw.
    EXPECT_EQ(TextToMac("1-2-3-4-5-1FF"), (Mac{1, 2, 3, 4, 5, 0xFF}));
}
