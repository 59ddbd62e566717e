// The flags a search's answers get: the same IP from different MACs, the same MAC at different
// IPs, two blocks for one IP and MAC, an answer from another address than it states, and an IP
// outside the subnet of the local address that found it.
#include <gtest/gtest.h>

#include "protocol/module_params.h"
#include "protocol/module_store.h"
#include "protocol/search_diagnosis.h"

using namespace tolvane;

namespace {

FoundModule Module(Ipv4Bytes ip, std::uint8_t macLast, Ipv4Bytes local = {192, 168, 0, 10},
                   Ipv4Bytes mask = {255, 255, 255, 0}) {
    FoundModule m;
    m.ip = ip;
    // Only the last byte varies, so macLast alone decides whether two modules share a MAC.
    m.mac = {0x00, 0x00, 0x00, 0x22, 0x36, macLast};
    m.localAddress = local;
    m.netmask = mask;
    return m;
}

// An answer for 192.168.0.3 (MAC ending 01) from `sender`, carrying block number `block`.
FoundModule Answer(Ipv4Bytes sender, std::size_t block) {
    // Every Answer describes the same module, IP .3 with MAC ending 01. Only the sender and the
    // block number differ, and those are exactly what the sender-mismatch and conflicting-answers
    // flags look at.
    FoundModule m = Module({192, 168, 0, 3}, 1);
    m.sender = sender;
    m.blockId = block;
    return m;
}

// Position i of expected belongs to modules[i]; an empty string means the module got no flag.
struct Case {
    const char *name;
    std::vector<FoundModule> modules;
    std::vector<std::string> expected; // FlagNames per module, "," separated
};

} // namespace

// In the cases, a duplicate or conflict flags every module involved. Sender-mismatch marks only
// the answer whose sender differs from the IP it states. An all-zero sender or netmask turns its
// check off. When two flags meet, duplicate-ip is named before duplicate-mac, and
// conflicting-answers before sender-mismatch.
TEST(SearchDiagnosis, FlagsPerModule) {
    const std::vector<Case> cases = {
        {"distinct modules in the subnet",
         {Module({192, 168, 0, 3}, 1), Module({192, 168, 0, 4}, 2)},
         {"", ""}},
        {"one module answering twice is not a duplicate",
         {Module({192, 168, 0, 3}, 1), Module({192, 168, 0, 3}, 1)},
         {"", ""}},
        {"two MACs claim one IP",
         {Module({192, 168, 0, 3}, 1), Module({192, 168, 0, 4}, 2), Module({192, 168, 0, 3}, 3)},
         {"duplicate-ip", "", "duplicate-ip"}},
        {"one MAC at two IPs",
         {Module({192, 168, 0, 3}, 1), Module({192, 168, 0, 5}, 1)},
         {"duplicate-mac", "duplicate-mac"}},
        {"both at once",
         {Module({192, 168, 0, 3}, 1), Module({192, 168, 0, 3}, 2), Module({192, 168, 0, 9}, 1)},
         {"duplicate-ip,duplicate-mac", "duplicate-ip", "duplicate-mac"}},
        {"outside the /24 of the finding address",
         {Module({192, 168, 1, 3}, 1), Module({10, 0, 0, 7}, 2)},
         {"other-subnet", "other-subnet"}},
        {"inside a wider mask",
         {Module({192, 168, 1, 3}, 1, {192, 168, 0, 10}, {255, 255, 0, 0})},
         {""}},
        {"subnet judged by the address that found the module",
         {Module({10, 0, 0, 7}, 1, {10, 0, 0, 1}, {255, 255, 255, 0}),
          Module({10, 0, 0, 8}, 2, {192, 168, 0, 10}, {255, 255, 255, 0})},
         {"", "other-subnet"}},
        {"netmask unknown: no subnet check",
         {Module({10, 0, 0, 7}, 1, {192, 168, 0, 10}, {0, 0, 0, 0})},
         {""}},
        {"loopback /8", {Module({127, 0, 0, 2}, 1, {127, 0, 0, 1}, {255, 0, 0, 0})}, {""}},
        {"a repeat from the module itself",
         {Answer({192, 168, 0, 3}, 0), Answer({192, 168, 0, 3}, 0)},
         {"", ""}},
        {"a forged copy first, then the module",
         {Answer({192, 168, 0, 9}, 1), Answer({192, 168, 0, 3}, 0)},
         {"conflicting-answers,sender-mismatch", "conflicting-answers"}},
        {"two blocks from the module's own address",
         {Answer({192, 168, 0, 3}, 0), Answer({192, 168, 0, 3}, 1)},
         {"conflicting-answers", "conflicting-answers"}},
        {"an exact copy from elsewhere",
         {Answer({192, 168, 0, 3}, 0), Answer({192, 168, 0, 9}, 0)},
         {"", "sender-mismatch"}},
        {"sender unknown: no sender check", {Answer({0, 0, 0, 0}, 0)}, {""}},
    };
    for (const Case &c : cases) {
        const std::vector<SearchFlags> flags = DiagnoseSearch(c.modules);
        // ASSERT rather than EXPECT: a size mismatch would make the index loop below read past the
        // shorter vector. It ends the whole test, so later cases then go unchecked.
        ASSERT_EQ(flags.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < flags.size(); ++i)
            EXPECT_EQ(FlagNames(flags[i], ","), c.expected[i]) << c.name << ", module " << i;
    }
}

TEST(SearchDiagnosis, MacsClaimingAnAddressCountEachMacOnce) {
    const std::vector<FoundModule> found = {
        Module({192, 168, 0, 3}, 1), Module({192, 168, 0, 4}, 2), Module({192, 168, 0, 3}, 1),
        Module({192, 168, 0, 3}, 7)};
    using Mac = std::array<std::uint8_t, 6>;
    // MAC 01 claims .3 twice but is listed once, ahead of 07. MAC 02 at .4 is not counted for .3.
    EXPECT_EQ(MacsClaiming(found, {192, 168, 0, 3}),
              (std::vector<Mac>{{0, 0, 0, 0x22, 0x36, 1}, {0, 0, 0, 0x22, 0x36, 7}}));
    EXPECT_EQ(MacsClaiming(found, {192, 168, 0, 4}).size(), 1u);
    // No module claims .5, so the list is empty rather than an error.
    EXPECT_TRUE(MacsClaiming(found, {192, 168, 0, 5}).empty());
}

TEST(SearchDiagnosis, NetworkAndBroadcastAddressesOfALocalSubnet) {
    const struct {
        Ipv4Bytes ip, local, mask;
        bool edge;
    } cases[] = {
        {{192, 168, 0, 255}, {192, 168, 0, 10}, {255, 255, 255, 0}, true},
        {{192, 168, 0, 0}, {192, 168, 0, 10}, {255, 255, 255, 0}, true},
        {{192, 168, 0, 7}, {192, 168, 0, 10}, {255, 255, 255, 0}, false},
        {{192, 168, 1, 255}, {192, 168, 0, 10}, {255, 255, 255, 0}, false}, // another subnet
        {{192, 168, 1, 255}, {192, 168, 0, 10}, {255, 255, 254, 0}, true},
        {{127, 255, 255, 255}, {127, 0, 0, 1}, {255, 0, 0, 0}, true},
        {{127, 0, 0, 0}, {127, 0, 0, 1}, {255, 0, 0, 0}, true},
        {{10, 0, 0, 4}, {10, 0, 0, 5}, {255, 255, 255, 254}, false}, // /31: both are hosts
        {{10, 0, 0, 5}, {10, 0, 0, 5}, {255, 255, 255, 255}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsNetworkOrBroadcast(c.ip, c.local, c.mask), c.edge)
            << IpToText(c.ip) << " in " << IpToText(c.local) << "/" << IpToText(c.mask);
}

// Answers to searches from two local addresses differ only in the configuration socket's remote
// IP, where the module names the asker (bytes 30-33 in the early layout, 40-43 in the late one):
// one block. Any other byte makes another block. The sender comes from the store.
TEST(SearchDiagnosis, BlocksAreComparedWithoutTheAsker) {
    const struct {
        const char *name;
        std::uint16_t version;
        std::size_t changed; // offset of the byte the second answer changes
        bool sameBlock;
    } cases[] = {
        {"late layout, asker", 52, 40, true},
        {"late layout, asker's last byte", 52, 43, true},
        {"late layout, gateway", 52, 16, false},
        {"late layout, port 1 target", 52, 70, false},
        {"late layout, port 1 command count", 52, 181, false},
        {"late layout, early layout's asker", 52, 30, false},
        {"early layout, asker", 30, 30, true},
        {"early layout, late layout's asker", 30, 40, false},
        {"no layout: every byte counts", 100, 40, false},
    };
    for (const auto &c : cases) {
        ModuleParams first;
        // Bytes 8 to 11 hold the module's IP, so these two writes give 127.0.0.2.
        first.bytes[8] = 127, first.bytes[11] = 2; // Ip 127.0.0.2
        // Only the version's low byte at 128 is set. Every version in the table is below 256.
        first.bytes[128] = static_cast<std::uint8_t>(c.version);
        ModuleParams second = first;
        // Byte 7 replaces one byte. For version 52, offsets 40 and 43 fall in the asker field and
        // keep one block, while 30, the early layout's asker, splits it. Version 100 has no
        // layout, so every byte counts.
        second.bytes[c.changed] = 7;
        ModuleStore store;
        store.add(first, {}, Ipv4Address{{127, 0, 0, 2}});
        store.add(second, {}, Ipv4Address{{127, 0, 0, 9}});
        const std::vector<FoundModule> found = FoundModules(store);
        EXPECT_EQ(found[0].blockId == found[1].blockId, c.sameBlock) << c.name;
        // FoundModules passes each answer's stored sender through unchanged, even when it differs
        // from the block's IP.
        EXPECT_EQ(found[0].sender, (Ipv4Bytes{127, 0, 0, 2})) << c.name;
        EXPECT_EQ(found[1].sender, (Ipv4Bytes{127, 0, 0, 9})) << c.name;
    }
}
