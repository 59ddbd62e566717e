/*
 * Tests the rules that write a block's ten-byte socket entries and its S7 records. The early and
 * late layouts fill entries differently, and the late layout also depends on whether the version
 * is below or above 100. Each test fills the block with seeded noise first and keeps a copy, so a
 * byte that was meant to stay put but was written shows up as a difference.
 */
#include <gtest/gtest.h>

#include <random>

#include "protocol/module_params.h"

using namespace tolvane;

namespace {

// A block full of distinct noise so that any byte a rule wrongly touches shows up.
ModuleParams Noise(std::uint16_t version) {
    ModuleParams b;
    // Seeding with the version makes the noise repeatable run to run.
    std::mt19937 rng(version);
    for (auto &byte : b.bytes)
        byte = static_cast<std::uint8_t>(rng());
    // The version goes in after the noise so the rules see the layout they are meant to test.
    b.setU16(offs::Version, version);
    return b;
}

// Copies an entry's raw ten bytes so whole entries can be compared, channel byte included.
std::array<std::uint8_t, 10> Entry(const ModuleParams &b, int e) {
    std::array<std::uint8_t, 10> out{};
    for (int i = 0; i < 10; ++i)
        out[i] = b.u8(offs::socket(e) + i);
    return out;
}

struct Sock {
    std::uint8_t mode, channel;
    std::array<std::uint8_t, 4> ip;
    std::uint16_t local, remote;
};

// Entry fields: mode at +0, channel at +1, IP at +2, local port at +6, remote port at +8.
void ExpectEntry(const ModuleParams &b, int e, const Sock &s) {
    const std::size_t o = offs::socket(e);
    EXPECT_EQ(b.u8(o + 0), s.mode) << "entry " << e;
    EXPECT_EQ(b.u8(o + 1), s.channel) << "entry " << e;
    EXPECT_EQ(b.ip(o + 2), s.ip) << "entry " << e;
    EXPECT_EQ(b.u16(o + 6), s.local) << "entry " << e;
    EXPECT_EQ(b.u16(o + 8), s.remote) << "entry " << e;
}

// Mode 4 acts as a server mode (its entry is copied), mode 2 as a client mode. The channel is not
// set here; the rules give port 1 channel 2 and port 2 channel 3.
const PortSettings kPort1{4, {10, 0, 0, 5}, 502, 1502};
const PortSettings kPort2{2, {10, 0, 0, 6}, 503, 1503};
const std::array<std::uint8_t, 4> kAll{255, 255, 255, 255}, kNone{0, 0, 0, 0};

} // namespace

TEST(EarlyLayout, FixedEntriesAndServerModeCopiesTheWholeEntry) {
    ModuleParams b = Noise(30);
    const ModuleParams before = b;
    WriteSocketEntries(b, Layout::Early, kPort1, kPort2);
    // Entry 0 is the configuration socket, always mode 3, channel 0, broadcast IP, ports 1501 and
    // 10006.
    ExpectEntry(b, 0, {3, 0, kAll, 1501, 10006});
    ExpectEntry(b, 1, {4, 2, {10, 0, 0, 5}, 502, 1502});
    // Port 1 is in a server mode, so entries 2 and 3 are byte-for-byte copies of entry 1.
    EXPECT_EQ(Entry(b, 2), Entry(b, 1));
    EXPECT_EQ(Entry(b, 3), Entry(b, 1));
    ExpectEntry(b, 7, {0, 0, kAll, 0, 0});
    // Port 2 in a client mode: extra entries keep the received bytes except Mode.
    ExpectEntry(b, 4, {2, 3, {10, 0, 0, 6}, 503, 1503});
    for (int e : {5, 6}) {
        EXPECT_EQ(b.u8(offs::socket(e)), 0);
        for (int i = 1; i < 10; ++i)
            EXPECT_EQ(b.u8(offs::socket(e) + i), before.u8(offs::socket(e) + i));
    }
}

// Mode 0xFF (none) is written as it is into entry 1, but the extra entries are handled as for a
// client: entry 2 gets mode 0 and keeps its noise.
TEST(EarlyLayout, NoModeChosenCountsAsClient) {
    ModuleParams b = Noise(30);
    const ModuleParams before = b;
    PortSettings none = kPort1;
    none.mode = 0xFF;
    WriteSocketEntries(b, Layout::Early, none, none);
    EXPECT_EQ(b.u8(offs::socket(1)), 0xFF);
    EXPECT_EQ(b.u8(offs::socket(2)), 0);
    EXPECT_EQ(b.u8(offs::socket(2) + 1), before.u8(offs::socket(2) + 1));
}

// Version 60: entries 0 to 3 are fixed, port 1 fills entries 4 and 5 alike, and port 2 fills 6 and
// 7, with 7 only differing by mode 0.
TEST(LateLayout, BelowHundredGivesTwoEntriesPerPort) {
    ModuleParams b = Noise(60);
    PortSettings p2 = kPort2;
    p2.mode = 5;
    WriteSocketEntries(b, Layout::Late, kPort1, p2);
    ExpectEntry(b, 0, {13, 0, kNone, 0, 0});
    ExpectEntry(b, 1, {3, 0, kAll, 1501, 10006});
    ExpectEntry(b, 2, {11, 0, kNone, 80, 0});
    ExpectEntry(b, 3, {0, 0, kNone, 0, 0});
    ExpectEntry(b, 4, {4, 2, {10, 0, 0, 5}, 502, 1502});
    ExpectEntry(b, 5, {4, 2, {10, 0, 0, 5}, 502, 1502});
    ExpectEntry(b, 6, {5, 3, {10, 0, 0, 6}, 503, 1503});
    ExpectEntry(b, 7, {0, 3, {10, 0, 0, 6}, 503, 1503});
}

// Version 150: entries 4 to 7 all carry port 1 and port 2 is ignored. A mode of 0xFF is repeated
// into all four.
TEST(LateLayout, AboveHundredGivesAllFourToPortOne) {
    ModuleParams b = Noise(150);
    PortSettings p1 = kPort1;
    p1.mode = 6;
    WriteSocketEntries(b, Layout::Late, p1, kPort2);
    for (int e = 4; e < 8; ++e)
        ExpectEntry(b, e, {6, 2, {10, 0, 0, 5}, 502, 1502});
    PortSettings none = kPort1;
    none.mode = 0xFF;
    WriteSocketEntries(b, Layout::Late, none, kPort2);
    for (int e = 4; e < 8; ++e)
        EXPECT_EQ(b.u8(offs::socket(e)), 0xFF);
}

TEST(S7Entries, WrittenAlikeInBothLayoutsAndUntouchedBytesKept) {
    ModuleParams b = Noise(52);
    const ModuleParams before = b;
    // Only s2 leaves the connection type empty, which tests the keep-the-old-code path at e2 + 12.
    S7Settings s1{{10, 0, 0, 5}, 1, 2, std::uint16_t{0x200}, 500, 7, 8, 9, 3};
    S7Settings s2{{10, 0, 0, 6}, 4, 5, std::nullopt, 600, 17, 18, 19, 4};
    WriteS7Entries(b, s1, s2);
    const std::size_t e0 = offs::s7(0), e1 = offs::s7(1), e2 = offs::s7(2);
    EXPECT_EQ(b.ip(e0), (std::array<std::uint8_t, 4>{10, 0, 0, 5}));
    // Entry 0 gets fixed values (0, 0, 100, 220, 0) whatever the settings hold. Only its command
    // count at +25 is left alone.
    EXPECT_EQ(b.u16(e0 + 4), 0);
    EXPECT_EQ(b.u16(e0 + 12), 0);
    EXPECT_EQ(b.u16(e0 + 14), 100);
    EXPECT_EQ(b.u16(e0 + 22), 220);
    EXPECT_EQ(b.u8(e0 + 24), 0);
    EXPECT_EQ(b.u8(e0 + 25), before.u8(e0 + 25)) << "entry 0 keeps its command count";
    // For entry 1 the test pins 102 at +4, 220 at +22 and 8 at +24. The settings' own values land
    // at +6, +7 and +12 to +20, and the last one at +25.
    EXPECT_EQ(b.u16(e1 + 4), 102);
    EXPECT_EQ(b.u8(e1 + 6), 1);
    EXPECT_EQ(b.u8(e1 + 7), 2);
    EXPECT_EQ(b.u16(e1 + 8), 0);
    EXPECT_EQ(b.u16(e1 + 10), 0);
    EXPECT_EQ(b.u16(e1 + 12), 0x200);
    EXPECT_EQ(b.u16(e1 + 14), 500);
    EXPECT_EQ(b.u16(e1 + 16), 7);
    EXPECT_EQ(b.u16(e1 + 18), 8);
    EXPECT_EQ(b.u16(e1 + 20), 9);
    EXPECT_EQ(b.u16(e1 + 22), 220);
    EXPECT_EQ(b.u8(e1 + 24), 8);
    EXPECT_EQ(b.u8(e1 + 25), 3);
    EXPECT_EQ(b.u16(e2 + 12), before.u16(e2 + 12)) << "no connection type keeps the code";
    EXPECT_EQ(b.ip(e2), (std::array<std::uint8_t, 4>{10, 0, 0, 6}));
    EXPECT_EQ(b.u8(e2 + 25), 4);
    // Nothing outside the S7 records moved.
    for (std::size_t i = 0; i < e0; ++i)
        EXPECT_EQ(b.bytes[i], before.bytes[i]) << "offset " << i;
    // Offset 208 is the byte just after entry 2's command count at e2 + 25, so it checks the upper
    // edge.
    EXPECT_EQ(b.u16(208), before.u16(208));
}
