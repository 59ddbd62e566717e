/*
 * Checks two text helpers. QuoteValue wraps a value in curly quotes, shows NUL, line breaks, tabs
 * and other control bytes as escapes, and cuts anything past eighty characters with an ellipsis,
 * counting a multi-byte character as one. Trim strips a chosen set of blank characters from both
 * ends.
 */
#include <gtest/gtest.h>

#include "protocol/quote.h"
#include "protocol/trim.h"

using namespace tolvane;

TEST(QuoteValue, EscapesControlsAndCutsLongValues) {
    const struct {
        const char *name;
        std::string value;
        std::string quoted;
    } rows[] = {
        {"plain", "10.1", "“10.1”"},
        {"nul keeps the rest visible", std::string("1.2.3.4\0evil", 12), "“1.2.3.4\\0evil”"},
        {"line break and tab", "a\nb\tc\r", "“a\\nb\\tc\\r”"},
        {"other controls as hex", "\x1b[2J\x7f", "“\\x1B[2J\\x7F”"},
        {"Chinese counts by character", std::string(90, 'x').replace(0, 3, "只"),
         "“只" + std::string(79, 'x') + "…”"},
        {"eighty characters stay whole", std::string(80, 'y'), "“" + std::string(80, 'y') + "”"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(QuoteValue(row.value), row.quoted) << row.name;
    // 8 << 20 gives 8 MiB of 'z'. The quoted result must still stay under 100 bytes, so the cut
    // bounds the output whatever the input length.
    EXPECT_LT(QuoteValue(std::string(8 << 20, 'z')).size(), 100u);
}

namespace tolvane {
namespace {

TEST(Trim, EachReaderNamesWhatItCutsOff) {
    EXPECT_EQ(Trim(" \t\r\n 192.168.0.3 \v\f"), "192.168.0.3");
    EXPECT_EQ(Trim(" \t\n cell \t", blanks::kSpaceTab), "\n cell");
    EXPECT_EQ(Trim("\r key = v \f", blanks::kLine), "key = v");
    EXPECT_EQ(Trim(std::string_view("\x01\x1F /dev/ttyS0\x00 ", 15), blanks::kControlAndSpace),
              "/dev/ttyS0");
    EXPECT_EQ(Trim(" \t "), "");
    EXPECT_EQ(Trim(""), "");
}

} // namespace
} // namespace tolvane
