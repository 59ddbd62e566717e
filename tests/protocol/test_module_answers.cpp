// Which answers of a search speak for a module: those the user's named senders overrule are set
// aside, and the answers that state one IP must carry one block from that IP or a named sender.
#include <gtest/gtest.h>

#include "protocol/module_answers.h"

using namespace tolvane;

namespace {

// An answer stating 127.0.0.<ipLast> with MAC ...:<macLast>, from 127.0.0.<senderLast> (0:
// unknown), carrying block number `block`.
FoundModule Answer(std::uint8_t ipLast, std::uint8_t macLast, std::uint8_t senderLast,
                   std::size_t block = 0) {
    FoundModule m;
    m.ip = {127, 0, 0, ipLast};
    m.mac = {0x00, 0x00, 0x00, 0x22, 0x36, macLast};
    // A senderLast of 0 leaves m.sender empty, which stands for an answer whose sender is unknown.
    if (senderLast != 0)
        m.sender = {127, 0, 0, senderLast};
    m.blockId = block;
    return m;
}

Ipv4Bytes Loopback(std::uint8_t last) {
    return {127, 0, 0, last};
}

} // namespace

// AnswersThatCount returns one flag per answer, in order. When a named sender answered for a
// module (matched by MAC, as the case at IP .5 shows), that module's answers from other senders
// get false. Modules with no named-sender answer keep all of theirs, and repeats are not merged.
// Example: senders {.2} over answers from .9, .2 and .3 gives false, true, true.
TEST(ModuleAnswers, NamedSendersOverruleTheOtherAnswersForTheirModules) {
    const struct {
        const char *name;
        std::vector<FoundModule> found;
        std::vector<Ipv4Bytes> senders;
        std::vector<bool> counts;
    } cases[] = {
        {"no sender named: every answer counts",
         {Answer(2, 1, 9, 1), Answer(2, 1, 2), Answer(3, 2, 3)},
         {},
         {true, true, true}},
        {"the module named: the forged copy is set aside, other modules stay",
         {Answer(2, 1, 9, 1), Answer(2, 1, 2), Answer(3, 2, 3)},
         {Loopback(2)},
         {false, true, true}},
        {"the forger named: the module's own answer is set aside",
         {Answer(2, 1, 9, 1), Answer(2, 1, 2), Answer(3, 2, 3)},
         {Loopback(9)},
         {true, false, true}},
        {"same MAC at another IP is the same module",
         {Answer(2, 1, 2), Answer(5, 1, 9, 1)},
         {Loopback(2)},
         {true, false}},
        {"a repeat from the named sender counts twice",
         {Answer(2, 1, 2), Answer(2, 1, 2), Answer(2, 1, 9, 1)},
         {Loopback(2)},
         {true, true, false}},
        {"two modules, each with its named sender",
         {Answer(2, 1, 9, 1), Answer(2, 1, 2), Answer(3, 2, 8, 2), Answer(3, 2, 3)},
         {Loopback(2), Loopback(3)},
         {false, true, false, true}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AnswersThatCount(c.found, c.senders), c.counts) << c.name;
}

// DoubtAbout judges the answers stating the given address. Doubt arises when one of them comes
// from a sender that is not that address and not named, or when their block numbers differ.
// senders lists each distinct sender once, in arrival order. foreignSenders keeps those outside
// the address and the named list, and differingBlocks tells whether the blocks differ. An exact
// copy from .9 gives senders {.2, .9}, foreign {.9} and differing false.
TEST(ModuleAnswers, DoubtAboutTheAnswersThatStateAnAddress) {
    const struct {
        const char *name;
        std::vector<FoundModule> found;
        std::vector<Ipv4Bytes> senders;
        bool doubt;
        std::vector<Ipv4Bytes> allSenders, foreign;
        bool differing;
    } cases[] = {
        {"one answer from the module", {Answer(2, 1, 2)}, {}, false, {}, {}, false},
        {"a repeat of the same block",
         {Answer(2, 1, 2), Answer(2, 1, 2)},
         {},
         false,
         {},
         {},
         false},
        {"sender unknown counts as the module", {Answer(2, 1, 0)}, {}, false, {}, {}, false},
        {"other modules do not matter",
         {Answer(2, 1, 2), Answer(3, 2, 9, 1)},
         {},
         false,
         {},
         {},
         false},
        {"a forged copy first, then the module",
         {Answer(2, 1, 9, 1), Answer(2, 1, 2)},
         {},
         true,
         {Loopback(9), Loopback(2)},
         {Loopback(9)},
         true},
        {"an exact copy from elsewhere",
         {Answer(2, 1, 2), Answer(2, 1, 9)},
         {},
         true,
         {Loopback(2), Loopback(9)},
         {Loopback(9)},
         false},
        {"two blocks from the module's own address",
         {Answer(2, 1, 2), Answer(2, 1, 2, 1)},
         {},
         true,
         {Loopback(2)},
         {},
         true},
        {"a named sender other than the address is believed",
         {Answer(2, 1, 9, 1)},
         {Loopback(9)},
         false,
         {},
         {},
         false},
        {"a named sender does not settle two blocks",
         {Answer(2, 1, 9, 1), Answer(2, 1, 9, 2)},
         {Loopback(9)},
         true,
         {Loopback(9)},
         {},
         true},
    };
    for (const auto &c : cases) {
        const std::optional<AnswerDoubt> doubt = DoubtAbout(c.found, Loopback(2), c.senders);
        // ASSERT stops at the first case whose doubt presence is wrong, since the field checks
        // below need a value.
        ASSERT_EQ(doubt.has_value(), c.doubt) << c.name;
        if (!doubt)
            continue;
        EXPECT_EQ(doubt->senders, c.allSenders) << c.name;
        EXPECT_EQ(doubt->foreignSenders, c.foreign) << c.name;
        EXPECT_EQ(doubt->differingBlocks, c.differing) << c.name;
    }
}
