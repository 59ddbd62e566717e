#pragma once
// Seeded faults on the bootloader's reply frames (never on its text): the same seed and
// settings give the same decisions in the same order, so a failing run can be repeated.
#include <chrono>
#include <cstdint>
#include <random>

namespace tolvane::bootsim {

struct LineFaultSettings {
    double drop = 0.0;      // the reply is not sent
    double corrupt = 0.0;   // one byte of the reply is changed, so its CRC fails
    double split = 0.0;     // the reply arrives in two pieces with a pause between
    double duplicate = 0.0; // the reply is sent again after a pause
    // When set (max > 0): the second copy comes this long after the first, drawn evenly from
    // the range, and holds back no reply behind it.
    std::chrono::milliseconds duplicateAfterMin{0};
    std::chrono::milliseconds duplicateAfterMax{0};
    std::chrono::milliseconds delay{0};
    double delayProbability = 1.0; // how often `delay` applies
    std::uint64_t seed = 1;
};

struct LineFault {
    bool drop = false;
    bool corrupt = false;
    bool split = false;
    bool duplicate = false;
    std::chrono::milliseconds duplicateAfter{0}; // 0: right behind the first copy
    std::chrono::milliseconds delay{0};
};

class LineFaultPlan {
  public:
    explicit LineFaultPlan(const LineFaultSettings &settings)
        : settings_(settings), rng_(settings.seed) {}

    LineFault next() {
        LineFault fault;
        fault.drop = chance(settings_.drop);
        fault.corrupt = chance(settings_.corrupt);
        fault.split = chance(settings_.split);
        fault.duplicate = chance(settings_.duplicate);
        if (settings_.delay.count() > 0 && chance(settings_.delayProbability))
            fault.delay = settings_.delay;
        // Drawn only when asked for, so the decisions of earlier seeds stay as they were.
        if (settings_.duplicateAfterMax.count() > 0)
            fault.duplicateAfter =
                std::chrono::milliseconds(std::uniform_int_distribution<long long>(
                    settings_.duplicateAfterMin.count(),
                    settings_.duplicateAfterMax.count())(rng_));
        return fault;
    }

  private:
    // Always draws, so one setting does not shift the decisions of another.
    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p; }

    LineFaultSettings settings_;
    std::mt19937_64 rng_;
};

} // namespace tolvane::bootsim
