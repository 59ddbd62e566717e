#include <gtest/gtest.h>

#include "protocol/quote.h"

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
    EXPECT_LT(QuoteValue(std::string(8 << 20, 'z')).size(), 100u);
}
