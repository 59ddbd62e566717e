// A whole write and read-back through a small bootloader model on a lossy line, in virtual
// time: every image must come back exactly, whatever the line drops, damages, splits or
// repeats.
#include "virtual_line.h"

#include <gtest/gtest.h>

namespace {

using namespace iaptest;

struct RoundTripCase {
    const char *name;
    bool fast;
    std::uint16_t blockSize;
    LineFaults faults;
};

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, ReadBackEqualsThePaddedImage) {
    const RoundTripCase &c = GetParam();
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Harness h(EngineOptions{c.fast});
        Bytes image(10000);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<std::uint8_t>(i * 31 + seed);
        h.files["fw.bin"] = image;
        h.answers = {"k7m2p9"};
        VirtualLine line(h, c.faults, seed);

        line.perform(h.engine.connect("COM3", c.blockSize));
        line.perform(h.engine.writeApp(h.Image("fw.bin"), 0x08005000, c.blockSize));
        // A lost mode request or acknowledgement leaves nothing to happen: press the button
        // again, as a user would.
        for (int attempt = 0; attempt < 20 && !h.engine.writeFinished(); ++attempt) {
            if (h.engine.writeRecord().status == WriteStatus::BeforeWrite)
                line.perform(h.engine.writeApp(h.Image("fw.bin"), 0x08005000, c.blockSize));
            line.runUntil([&] { return h.engine.writeFinished(); });
        }
        ASSERT_TRUE(h.engine.writeFinished());

        Bytes padded = image;
        padded.resize(10240, 0xFF);
        EXPECT_EQ(Bytes(line.bootloader.flash.begin(), line.bootloader.flash.begin() + 10240),
                  padded);

        for (int attempt = 0; attempt < 20 && line.saved.empty(); ++attempt) {
            if (h.engine.readRecord().status == ReadStatus::BeforeRead)
                line.perform(h.Read(0x08005000, c.blockSize, 10));
            line.runUntil([&] { return !line.saved.empty(); });
        }
        ASSERT_EQ(line.saved.size(), 1u);
        EXPECT_EQ(line.saved[0], padded);
        EXPECT_EQ(h.prompts, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Iap, RoundTrip,
    testing::Values(RoundTripCase{"PacedClean512", false, 512, {}},
                    RoundTripCase{"FastClean1024", true, 1024, {}},
                    RoundTripCase{"PacedLossy64", false, 64, {10, 10, 10, 5}},
                    RoundTripCase{"PacedLossy512", false, 512, {10, 10, 10, 5}},
                    RoundTripCase{"FastLossy128", true, 128, {10, 10, 10, 5}},
                    RoundTripCase{"FastLossy1024", true, 1024, {10, 10, 10, 5}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
