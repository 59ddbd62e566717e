// When a read-back's blocks are read again, and when they are trusted: only a forward and a
// backward read that agree settle a block (a late copy shifts the two the opposite ways).
#include "bootloader/read_back_check.h"

#include <gtest/gtest.h>

namespace {

using namespace tolvane::iap;

// Block b of the flash: four bytes of b + 1.
Bytes Flash(std::uint16_t b) {
    return Bytes(4, static_cast<std::uint8_t>(b + 1));
}

// Stores one pass; `shifted` blocks get the data of the block asked before them in the pass
// (a late copy of the previous reply stored in their place).
void ReadPass(ReadBackCheck &check, std::initializer_list<std::uint16_t> shifted = {}) {
    const std::vector<std::uint16_t> plan = check.plan();
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const bool shift =
            i > 0 && std::find(shifted.begin(), shifted.end(), plan[i]) != shifted.end();
        check.store(i, Flash(shift ? plan[i - 1] : plan[i]).data());
    }
}

Bytes Whole(std::uint16_t blocks) {
    Bytes image;
    for (std::uint16_t b = 0; b < blocks; ++b) {
        const Bytes data = Flash(b);
        image.insert(image.end(), data.begin(), data.end());
    }
    return image;
}

TEST(ReadBackCheck, NothingAmbiguousIsDoneAfterOnePass) {
    ReadBackCheck check;
    check.start(3, 4);
    ReadPass(check);
    EXPECT_EQ(check.endPass(), ReadBackCheck::Outcome::Done);
    EXPECT_EQ(check.image(), Whole(3));
}

TEST(ReadBackCheck, AnAmbiguousPassIsReadAgainBackwardsAndCompared) {
    ReadBackCheck check;
    check.start(4, 4);
    ReadPass(check, {2, 3}); // a late copy: blocks 2 and 3 hold their forerunners' data
    check.noteAmbiguity();
    ASSERT_EQ(check.endPass(), ReadBackCheck::Outcome::Again);
    EXPECT_EQ(check.plan(), (std::vector<std::uint16_t>{3, 2, 1, 0}));
    ReadPass(check);
    // Blocks 0 and 1 agree; 2 and 3 are read a third time, forwards.
    ASSERT_EQ(check.endPass(), ReadBackCheck::Outcome::Again);
    EXPECT_EQ(check.plan(), (std::vector<std::uint16_t>{2, 3}));
    ReadPass(check);
    ASSERT_EQ(check.endPass(), ReadBackCheck::Outcome::Done);
    EXPECT_EQ(check.image(), Whole(4));
}

TEST(ReadBackCheck, TwoForwardReadsShiftedAlikeSettleNothing) {
    ReadBackCheck check;
    check.start(3, 4);
    ReadPass(check, {2});
    check.noteAmbiguity();
    ASSERT_EQ(check.endPass(), ReadBackCheck::Outcome::Again);
    ReadPass(check, {1}); // backwards: 3, 2, 1 - block 1 gets block 2's data
    ASSERT_EQ(check.endPass(), ReadBackCheck::Outcome::Again);
    EXPECT_EQ(check.plan(), (std::vector<std::uint16_t>{1, 2}));
    ReadPass(check, {2}); // forwards, shifted as in the first pass: the same wrong data
    ASSERT_EQ(check.endPass(), ReadBackCheck::Outcome::Again);
    EXPECT_EQ(check.plan(), (std::vector<std::uint16_t>{2, 1}));
    // Block 1's backward read now agrees with its forward ones; block 2's right data was read
    // backwards twice, its wrong data forwards twice: nothing settles it.
    ReadPass(check);
    EXPECT_EQ(check.endPass(), ReadBackCheck::Outcome::Failed);
    EXPECT_EQ(check.firstUnsettled(), 2);
}

// Copies of block 0's reply keep arriving: block 1 gets them in both directions. The doubt
// thrown on each such read keeps the agreeing wrong data from settling it.
TEST(ReadBackCheck, DoubtedReadsSettleNothing) {
    ReadBackCheck check;
    check.start(2, 4);
    check.store(0, Flash(0).data());
    check.store(1, Flash(0).data());
    check.doubt(1);
    ASSERT_EQ(check.endPass(), ReadBackCheck::Outcome::Again);
    ASSERT_EQ(check.plan(), (std::vector<std::uint16_t>{1, 0}));
    check.store(0, Flash(0).data()); // backwards: block 1 first
    check.doubt(1);
    check.store(1, Flash(0).data());
    ASSERT_EQ(check.endPass(), ReadBackCheck::Outcome::Again);
    // Block 0's two reads agree; block 1's right data, read forwards now, has no partner yet.
    ASSERT_EQ(check.plan(), (std::vector<std::uint16_t>{1}));
    check.store(0, Flash(1).data());
    ASSERT_EQ(check.endPass(), ReadBackCheck::Outcome::Again);
    check.store(0, Flash(1).data()); // backwards, and nothing threw doubt on it
    ASSERT_EQ(check.endPass(), ReadBackCheck::Outcome::Done);
    EXPECT_EQ(check.image(), Whole(2));
}

TEST(ReadBackCheck, BlocksThatKeepDifferingFailNamingTheFirst) {
    ReadBackCheck check;
    check.start(6, 4);
    ReadPass(check, {3, 5});
    check.noteAmbiguity();
    for (int pass = 1; pass < ReadBackCheck::kMaxPasses; ++pass) {
        ASSERT_EQ(check.endPass(), ReadBackCheck::Outcome::Again);
        // Every later pass shifts blocks 3 and 5 too, whichever way it goes.
        ReadPass(check, pass % 2 ? std::initializer_list<std::uint16_t>{4, 3}
                                 : std::initializer_list<std::uint16_t>{3, 5});
    }
    EXPECT_EQ(check.endPass(), ReadBackCheck::Outcome::Failed);
    EXPECT_EQ(check.firstUnsettled(), 3);
}

} // namespace
