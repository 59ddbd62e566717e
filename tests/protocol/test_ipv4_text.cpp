// Address texts that are sent to or compared with: one reading everywhere.
#include <gtest/gtest.h>

#include "protocol/ipv4_text.h"
#include "protocol/mac_text.h"

namespace tolvane {
namespace {

using Bytes = std::array<std::uint8_t, 4>;

// The default rules take exactly four decimal parts of 0 to 255, plus an optional ::ffff: prefix.
// A leading zero still reads as decimal (010 gives 10), yet 0255 fails though its value fits, so
// the digit count is limited too. Signs, hex, outer spaces, empty parts and a lone number all
// fail.
TEST(Ipv4Text, DottedDecimalOnly) {
    const struct {
        const char *text;
        std::optional<Bytes> expected;
    } cases[] = {
        {"192.168.0.3", Bytes{192, 168, 0, 3}},
        {"0.0.0.0", Bytes{0, 0, 0, 0}},
        {"255.255.255.255", Bytes{255, 255, 255, 255}},
        {"127.0.0.010", Bytes{127, 0, 0, 10}}, // leading zeros are decimal, never octal
        {"::ffff:127.0.0.2", Bytes{127, 0, 0, 2}},
        {"127.1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1.2.3.256", std::nullopt},
        {"1.2.3.0255", std::nullopt},
        {"0x7f.0.0.1", std::nullopt},
        {"4294967295", std::nullopt},
        {"1.2.3.-4", std::nullopt},
        {"1.2.3.+4", std::nullopt},
        {" 1.2.3.4", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {"1..3.4", std::nullopt},
        {"", std::nullopt},
        {"::ffff:", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseDottedIpv4(c.text), c.expected) << '"' << c.text << '"';
}

TEST(Ipv4Text, EachReaderKeepsWhatItTakesBeyondDottedDecimal) {
    // With mappedPrefix off, the text with the ::ffff: prefix fails, while plain dotted text still
    // parses.
    const Ipv4TextRules plan{.mappedPrefix = false};
    EXPECT_EQ(ParseDottedIpv4("192.168.0.3", plan), (Bytes{192, 168, 0, 3}));
    EXPECT_EQ(ParseDottedIpv4("::ffff:127.0.0.2", plan), std::nullopt);

    // looseParts lets spaces surround parts and allows more leading zeros (0002 gives 2). The
    // value limit, the four parts, non-empty parts, no signs and no trailing text all still hold.
    const Ipv4TextRules commandLine{.mappedPrefix = false, .looseParts = true};
    const struct {
        const char *text;
        std::optional<Bytes> expected;
    } cases[] = {
        {"127.0.0.0002", Bytes{127, 0, 0, 2}}, {" 127 . 0.0.2 ", Bytes{127, 0, 0, 2}},
        {"127.0.0.0256", std::nullopt},        {"127.0.0", std::nullopt},
        {"127. .0.2", std::nullopt},           {"127.0.0.+2", std::nullopt},
        {"127.0.0.2 x", std::nullopt},         {"::ffff:127.0.0.2", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseDottedIpv4(c.text, commandLine), c.expected) << '"' << c.text << '"';
}

// MAC text needs six pairs of exactly two hex digits in either case, each joined by a dash or a
// colon, and the two may mix. A one-digit or three-digit pair, dots, spaces or a sign make it
// fail.
TEST(MacText, SixHexPairsSeparatedByDashOrColon) {
    using Mac = std::array<std::uint8_t, 6>;
    const struct {
        const char *text;
        std::optional<Mac> expected;
    } cases[] = {
        {"00-00-00-22-36-78", Mac{0x00, 0x00, 0x00, 0x22, 0x36, 0x78}},
        {"0a:BC:de:F0:12:34", Mac{0x0A, 0xBC, 0xDE, 0xF0, 0x12, 0x34}},
        {"02-00:00-00:FF-ff", Mac{0x02, 0x00, 0x00, 0x00, 0xFF, 0xFF}},
        {"00-00-00-22-36", std::nullopt},
        {"00-00-00-22-36-78-90", std::nullopt},
        {"00-00-00-22-36-GG", std::nullopt},
        {"0-00-00-22-36-789", std::nullopt},
        {"00.00.00.22.36.78", std::nullopt},
        {" 0-00-00-22-36-78", std::nullopt},
        {"00-00-00-22-36- 8", std::nullopt},
        {"00-00-00-22-36-+8", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseMacText(c.text), c.expected) << '"' << c.text << '"';
}

} // namespace
} // namespace tolvane
