// Address texts that are sent to or compared with: one reading everywhere.
#include <gtest/gtest.h>

#include "link/ipv4_text.h"

namespace tolvane {
namespace {

using Bytes = std::array<std::uint8_t, 4>;

// Each text must give exactly the expected four bytes or no address at all. Shorthand forms, hex,
// signs, surrounding spaces, a part above 255 and a four-digit part such as 0255 are all refused,
// even when the value would fit. A leading 0 in a part of up to three digits still reads as
// decimal, and an IPv4-mapped IPv6 text reduces to its four bytes.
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
    // The text is quoted in the message so that a failing case with leading or trailing spaces
    // stays visible.
    for (const auto &c : cases)
        EXPECT_EQ(ParseDottedIpv4(c.text), c.expected) << '"' << c.text << '"';
}

} // namespace
} // namespace tolvane
