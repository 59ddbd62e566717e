/*
 * Checks the free text helpers behind the IAP options: a start address read from hex text, whole
 * decimal numbers, the name a read-back is saved under, the block sizes on offer and the port
 * settings line. Malformed text is expected to throw std::invalid_argument, not to give a partial
 * value.
 */
#include "bootloader/iap_options.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace tolvane::iap;

TEST(OptionTexts, StartAddressFromTheLastEightHexDigits) {
    EXPECT_EQ(StartAddressFromText("0x08005000"), 0x08005000u);
    // Spaces around the text are accepted.
    EXPECT_EQ(StartAddressFromText(" 0x0800A000 "), 0x0800A000u);
    EXPECT_EQ(StartAddressFromText("0x08002800"), 0x08002800u);
    // G is not a hex digit, so the whole text is rejected rather than read up to it.
    EXPECT_THROW(StartAddressFromText("0x0800G000"), std::invalid_argument);
    EXPECT_THROW(StartAddressFromText(""), std::invalid_argument);
}

TEST(OptionTexts, NumbersAreWholeDecimals) {
    EXPECT_EQ(NumberFromText("512"), 512u);
    EXPECT_EQ(NumberFromText("120"), 120u);
    EXPECT_THROW(NumberFromText(""), std::invalid_argument); // the empty program-length entry
    // A letter O in place of a zero must fail rather than parse as 1.
    EXPECT_THROW(NumberFromText("1O"), std::invalid_argument);
    // A leading minus is rejected rather than read as a number.
    EXPECT_THROW(NumberFromText("-5"), std::invalid_argument);
}

struct NameCase {
    const char *name;
    const char *given;
    const char *saved;
};

class SaveName : public testing::TestWithParam<NameCase> {};

// The check ignores letter case, and any other extension keeps its place with .bin added after it,
// not replaced.
TEST_P(SaveName, GetsBinUnlessItEndsInBin) {
    EXPECT_EQ(WithBinExtension(GetParam().given), GetParam().saved);
}

INSTANTIATE_TEST_SUITE_P(
    Iap, SaveName,
    testing::Values(NameCase{"NoExtension", "/tmp/readback", "/tmp/readback.bin"},
                    NameCase{"LowerBin", "/tmp/fw.bin", "/tmp/fw.bin"},
                    NameCase{"UpperBin", "/tmp/FW.BIN", "/tmp/FW.BIN"},
                    NameCase{"MixedBin", "/tmp/fw.BiN", "/tmp/fw.BiN"},
                    NameCase{"OtherExtension", "/tmp/fw.hex", "/tmp/fw.hex.bin"},
                    NameCase{"ShortName", "a", "a.bin"}),
    [](const auto &info) { return std::string(info.param.name); });

// Only the five sizes 64 to 1024 pass; zero, a smaller power of two, a non-power such as 100 and
// the larger 2048 all fail.
TEST(OptionTexts, BlockSizesOnOffer) {
    for (std::uint32_t size : {64u, 128u, 256u, 512u, 1024u})
        EXPECT_TRUE(IsOfferedBlockSize(size)) << size;
    for (std::uint32_t size : {0u, 32u, 100u, 2048u})
        EXPECT_FALSE(IsOfferedBlockSize(size)) << size;
}

TEST(OptionTexts, ComPortLine) {
    // The baud is written in decimal after the port name, followed by the framing text.
    EXPECT_EQ(ComPortLine("COM3", 115200), ">>COM PORT: COM3, 115200, None,8,1");
}

} // namespace
