#include "fault_plan.h"

namespace tolvane::sim {

FaultPlan::FaultPlan(const FaultSettings &settings) : settings_(settings), rng_(settings.seed) {}

double FaultPlan::uniform() {
    // 53 random bits scaled by hand: std::uniform_real_distribution differs between standard
    // libraries, and a seed should replay the same faults wherever it is used.
    return static_cast<double>(rng_() >> 11) * 0x1.0p-53;
}

FaultDecision FaultPlan::next() {
    // Every draw is taken on every answer, so one fault's outcome never shifts another's.
    const bool drop = uniform() < settings_.drop;
    const bool duplicate = uniform() < settings_.duplicate;
    const bool delay = uniform() < settings_.delayProbability;
    const bool late = uniform() < settings_.late;
    FaultDecision d;
    d.late = late;
    d.copies = drop ? 0 : (duplicate ? 2 : 1);
    if (delay)
        d.delay = settings_.delay;
    return d;
}

} // namespace tolvane::sim
