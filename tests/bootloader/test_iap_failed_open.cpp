// A button whose port cannot be opened (or is closed) leaves the engine exactly as it was:
// flags, paces, baud rate and a running transfer.
#include "engine_harness.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace iaptest;

const Bytes kWriteModeAck = Literal({0x0D, 0x0A, 0x01, 0x01, 0xE2, 0xDA});

// What a button may change.
struct EngineState {
    bool bootloaderFlag;
    TimerState write;
    TimerState read;
    std::uint32_t baud;
    WriteStatus writeStatus;
    std::uint16_t writeBlock;
    std::uint16_t writeTotal;
    ReadStatus readStatus;
    bool operator==(const EngineState &) const = default;
};

EngineState StateOf(const IapEngine &e) {
    return {e.bootloaderWriteFlag(),    e.timer(TimerId::Write),
            e.timer(TimerId::Read),     e.baud(),
            e.writeRecord().status,     e.writeRecord().currBlock,
            e.writeRecord().totalBlock, e.readRecord().status};
}

bool operator==(const TimerState &a, const TimerState &b) {
    return a.enabled == b.enabled && a.intervalMs == b.intervalMs;
}

struct FailedOpenCase {
    const char *name;
    std::function<Actions(Harness &)> press;
};

class FailedOpen : public testing::TestWithParam<FailedOpenCase> {};

// Connected with 512-byte blocks (read pace 200 ms), a write running at block 2 of 4; then the
// port is lost and no port can be opened.
TEST_P(FailedOpen, LeavesEverythingAsItWas) {
    Harness h;
    h.files["fw.bin"] = Bytes(2048, 0x5A);
    h.Apply(h.engine.connect("COM3", 512));
    h.Apply(h.engine.writeApp(h.Image("fw.bin"), 0x08005000, 512));
    h.Chunk(kWriteModeAck);
    for (std::uint16_t block = 0; block < 2; ++block) {
        h.Tick(TimerId::Write);
        h.Chunk(BlockAck(block));
    }
    ASSERT_EQ(h.engine.writeRecord().currBlock, 2);
    h.engine.portLost();
    h.openFails = true;
    const EngineState before = StateOf(h.engine);
    const std::size_t sentBefore = h.sent.size();

    const Actions &out = h.Apply(GetParam().press(h));

    EXPECT_EQ(StateOf(h.engine), before);
    EXPECT_EQ(h.sent.size(), sentBefore);
    for (const Action &a : out)
        EXPECT_TRUE(std::holds_alternative<ShowMessage>(a) || std::holds_alternative<OpenPort>(a))
            << "only a refusal may be shown";
    // The running write goes on once the port is back.
    h.OpenPortQuietly();
    h.clockMs += 1000;
    EXPECT_EQ(h.Tick(TimerId::Write).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Iap, FailedOpen,
    testing::Values(
        FailedOpenCase{"Connect", [](Harness &h) { return h.engine.connect("COM4", 1024); }},
        FailedOpenCase{
            "WriteAPP",
            [](Harness &h) { return h.engine.writeApp(h.Image("fw.bin"), 0x08005000, 1024); }},
        FailedOpenCase{"WriteBL",
                       [](Harness &h) {
                           return h.engine.writeBootloader("COM4", h.Image("fw.bin"), 0x08005000);
                       }},
        FailedOpenCase{"Read", [](Harness &h) { return h.Read(0x08005000, 1024, 10); }},
        FailedOpenCase{"Restart", [](Harness &h) { return h.engine.restart("COM4"); }},
        FailedOpenCase{"Reset", [](Harness &h) { return h.engine.reset(); }}),
    [](const auto &info) { return std::string(info.param.name); });

// After a failed WriteBL a later WriteAPP is not limited to 20 KB and runs at 200 ms.
TEST(FailedOpenThenWriteApp, NoBootloaderLimitNorSlowPace) {
    Harness h;
    h.files["big.bin"] = Bytes(30 * 1024, 0x11);
    h.Apply(h.engine.connect("COM3", 512));
    h.openFails = true;
    h.engine.portLost();
    h.Apply(h.engine.writeBootloader("COM3", h.Image("big.bin"), 0x08005000));
    h.openFails = false;
    h.Apply(h.engine.connect("COM3", 512));
    const Actions &out = h.Apply(h.engine.writeApp(h.Image("big.bin"), 0x08005000, 512));
    EXPECT_FALSE(std::holds_alternative<ShowMessage>(out.back()));
    EXPECT_EQ(h.engine.timer(TimerId::Write).intervalMs, 200);
    EXPECT_FALSE(h.engine.bootloaderWriteFlag());
}

} // namespace
