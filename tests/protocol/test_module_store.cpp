/*
 * Checks ModuleStore and SearchSteps. ModuleStore keeps parameter blocks in arrival order,
 * duplicates included, each with its origin address and netmask and an optional sender.
 * SearchSteps hands out one address per call and then a finished step.
 */
#include <gtest/gtest.h>

#include "protocol/module_store.h"

using namespace tolvane;

TEST(ModuleStore, KeepsArrivalOrderDuplicatesAndPrivateCopies) {
    ModuleStore store;
    ModuleParams a, b;
    a.setIp(offs::Ip, {127, 0, 0, 3});
    b.setIp(offs::Ip, {127, 0, 0, 2});
    store.add(a);
    store.add(b, {"127.0.0.1", "255.0.0.0"});
    store.add(a);
    a.setU8(0, 0x77); // the caller's copy changing must not reach the store
    ASSERT_EQ(store.size(), 3u);
    EXPECT_EQ(store.name(0), "127.0.0.3");
    EXPECT_EQ(store.name(1), "127.0.0.2");
    EXPECT_EQ(store.name(2), "127.0.0.3");
    EXPECT_EQ(store.block(0).u8(0), 0);
    EXPECT_EQ(store.origin(0).address, "");
    EXPECT_EQ(store.origin(1).address, "127.0.0.1");
    EXPECT_EQ(store.origin(1).netmask, "255.0.0.0");
    // find gives the index of the entry with that IP, 1 here, and -1 when none matches.
    EXPECT_EQ(store.find(Ipv4Address{{127, 0, 0, 2}}), 1);
    EXPECT_EQ(store.find(Ipv4Address{{127, 0, 0, 9}}), -1);
    store.clear();
    EXPECT_EQ(store.size(), 0u);
}

TEST(ModuleStore, KeepsEachAnswersSenderAndRetainsInOrder) {
    ModuleStore store;
    ModuleParams a, b, c;
    a.setIp(offs::Ip, {127, 0, 0, 2});
    b.setIp(offs::Ip, {127, 0, 0, 3});
    c.setIp(offs::Ip, {127, 0, 0, 4});
    store.add(a, {"127.0.0.1", "255.0.0.0"}, Ipv4Address{{127, 0, 0, 9}});
    store.add(b, {"127.0.0.1", "255.0.0.0"}, Ipv4Address{{127, 0, 0, 3}});
    store.add(c, {"127.0.0.5", "255.0.0.0"});
    EXPECT_EQ(store.sender(0), (Ipv4Address{{127, 0, 0, 9}}));
    EXPECT_FALSE(store.sender(2).has_value());
    // retain keeps the entries flagged true, so b and c move to indexes 0 and 1, each with its own
    // origin and sender.
    store.retain({false, true, true});
    ASSERT_EQ(store.size(), 2u);
    EXPECT_EQ(store.name(0), "127.0.0.3");
    EXPECT_EQ(store.block(0).u8(11), 3);
    EXPECT_EQ(store.sender(0), (Ipv4Address{{127, 0, 0, 3}}));
    EXPECT_EQ(store.name(1), "127.0.0.4");
    EXPECT_EQ(store.origin(1).address, "127.0.0.5");
    EXPECT_FALSE(store.sender(1).has_value());
}

TEST(SearchSteps, OneAddressPerStepThenTheEnd) {
    SearchSteps steps;
    steps.start({"127.0.0.1", "10.0.0.1"});
    EXPECT_EQ(steps.next().address, "127.0.0.1");
    EXPECT_EQ(steps.next().address, "10.0.0.1");
    EXPECT_TRUE(steps.next().finished);
    // Restarting with an empty list finishes on the first call.
    steps.start({});
    EXPECT_TRUE(steps.next().finished);
}
