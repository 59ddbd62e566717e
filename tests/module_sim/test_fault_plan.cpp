// Fault decisions: extremes are exact, rates are near their probability, seeds replay.
#include "fault_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane::sim {
namespace {

using std::chrono::milliseconds;

// Each call builds a fresh FaultPlan from the settings, so two calls with the same settings and
// seed start the same sequence from its first decision.
std::vector<FaultDecision> Draw(const FaultSettings &s, int n) {
    FaultPlan plan(s);
    std::vector<FaultDecision> out;
    for (int i = 0; i < n; ++i)
        out.push_back(plan.next());
    return out;
}

// One parameter row: the settings to run and the copy count and delay that every one of the drawn
// decisions must show.
struct ExtremeCase {
    const char *name;
    FaultSettings settings;
    int copies;
    milliseconds delay;
};

class FaultExtremes : public ::testing::TestWithParam<ExtremeCase> {};

// With 2000 draws, a probability of exactly 0 or 1 must never let a single decision through the
// other way.
TEST_P(FaultExtremes, HoldForEveryAnswer) {
    const ExtremeCase &c = GetParam();
    for (const FaultDecision &d : Draw(c.settings, 2000)) {
        ASSERT_EQ(d.copies, c.copies);
        ASSERT_EQ(d.delay, c.delay);
    }
}

// Builds settings with a fixed seed of 42, so every test using it draws a repeatable sequence.
FaultSettings Make(double drop, double duplicate, int delayMs, double delayProbability) {
    FaultSettings s;
    s.drop = drop;
    s.duplicate = duplicate;
    s.delay = milliseconds(delayMs);
    s.delayProbability = delayProbability;
    s.seed = 42;
    return s;
}

// The lambda names each instance after its row, and gtest accepts only letters, digits and
// underscores in those names. The "none" row uses FaultSettings{} without Make;
// "dropWinsOverDuplicate" requires zero copies when both probabilities are 1, and "delayNever"
// sets 50 ms but a probability of 0, so no delay may appear.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaultExtremes,
    ::testing::Values(ExtremeCase{"none", FaultSettings{}, 1, milliseconds(0)},
                      ExtremeCase{"dropAll", Make(1, 0, 0, 1), 0, milliseconds(0)},
                      ExtremeCase{"duplicateAll", Make(0, 1, 0, 1), 2, milliseconds(0)},
                      ExtremeCase{"dropWinsOverDuplicate", Make(1, 1, 0, 1), 0, milliseconds(0)},
                      ExtremeCase{"delayAll", Make(0, 0, 50, 1), 1, milliseconds(50)},
                      ExtremeCase{"delayNever", Make(0, 0, 50, 0), 1, milliseconds(0)}),
    [](const auto &info) { return std::string(info.param.name); });

// With n = 20000 and p = 0.3, the standard deviation of the measured rate is sqrt(0.21 / 20000),
// about 0.0032, so the 0.02 tolerance is about six deviations wide.
TEST(FaultRates, ComeCloseToTheirProbabilities) {
    const int n = 20000;
    int dropped = 0, duplicated = 0, delayed = 0;
    for (const FaultDecision &d : Draw(Make(0.3, 0.2, 10, 0.5), n)) {
        dropped += d.copies == 0;
        duplicated += d.copies == 2;
        delayed += d.delay.count() > 0;
    }
    EXPECT_NEAR(dropped / double(n), 0.3, 0.02);
    EXPECT_NEAR(duplicated / double(n), 0.7 * 0.2, 0.02); // only answers not dropped
    EXPECT_NEAR(delayed / double(n), 0.5, 0.02);
}

// Packs each decision into one int as copies * 1000 + delay in ms. A duplicated and delayed answer
// with a 10 ms delay gives 2010. Distinct decisions stay distinct only while delays stay under
// 1000 ms.
std::vector<int> Pattern(const std::vector<FaultDecision> &ds) {
    std::vector<int> p;
    for (const FaultDecision &d : ds)
        p.push_back(d.copies * 1000 + static_cast<int>(d.delay.count()));
    return p;
}

TEST(FaultSeed, ReplaysTheSameSequenceAndOthersDiffer) {
    FaultSettings s = Make(0.5, 0.5, 10, 0.5);
    const auto first = Pattern(Draw(s, 300));
    EXPECT_EQ(Pattern(Draw(s, 300)), first);
    s.seed = 43;
    // Seed 43 must give another pattern. With 300 draws at these rates, an identical pattern by
    // chance is practically impossible.
    EXPECT_NE(Pattern(Draw(s, 300)), first);
}

TEST(FaultSeed, OneFaultsProbabilityDoesNotShiftAnother) {
    // Raising the drop rate must not change which answers get delayed, or a seed found with one
    // setting would not replay once another is tuned.
    std::vector<milliseconds> delaysA, delaysB;
    // With drop and duplicate at 0, this sequence holds the delays alone.
    for (const FaultDecision &d : Draw(Make(0.0, 0.0, 10, 0.5), 500))
        delaysA.push_back(d.delay);
    // Here 90 % of the answers are dropped, yet their decisions still carry a delay, and that
    // delay must match the first run.
    for (const FaultDecision &d : Draw(Make(0.9, 0.4, 10, 0.5), 500))
        delaysB.push_back(d.delay);
    EXPECT_EQ(delaysA, delaysB);
}

} // namespace
} // namespace tolvane::sim
