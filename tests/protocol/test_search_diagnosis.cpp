// The flags a search's answers get: the same IP from different MACs, the same MAC at different
// IPs, and an IP outside the subnet of the local address that found it.
#include <gtest/gtest.h>

#include "protocol/module_params.h"
#include "protocol/search_diagnosis.h"

using namespace tolvane;

namespace {

FoundModule Module(Ipv4Bytes ip, std::uint8_t macLast, Ipv4Bytes local = {192, 168, 0, 10},
                   Ipv4Bytes mask = {255, 255, 255, 0}) {
    FoundModule m;
    m.ip = ip;
    m.mac = {0x00, 0x00, 0x00, 0x22, 0x36, macLast};
    m.localAddress = local;
    m.netmask = mask;
    return m;
}

struct Case {
    const char *name;
    std::vector<FoundModule> modules;
    std::vector<std::string> expected; // FlagNames per module, "," separated
};

} // namespace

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
    };
    for (const Case &c : cases) {
        const std::vector<SearchFlags> flags = DiagnoseSearch(c.modules);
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
    EXPECT_EQ(MacsClaiming(found, {192, 168, 0, 3}),
              (std::vector<Mac>{{0, 0, 0, 0x22, 0x36, 1}, {0, 0, 0, 0x22, 0x36, 7}}));
    EXPECT_EQ(MacsClaiming(found, {192, 168, 0, 4}).size(), 1u);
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
