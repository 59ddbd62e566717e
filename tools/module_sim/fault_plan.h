#pragma once
// Seeded fault decisions for the simulator's answers: the same seed and settings always give the
// same sequence, so a failing run can be repeated.
#include <chrono>
#include <cstdint>
#include <random>

namespace tolvane::sim {

struct FaultSettings {
    double drop = 0.0;      // probability an answer is not sent
    double duplicate = 0.0; // probability an answer is sent twice
    std::chrono::milliseconds delay{0};
    double delayProbability = 1.0; // probability `delay` applies to an answer
    // Probability a command-table answer is held back until the next datagram from the same
    // sender arrives, and then sent after that datagram's own answer.
    double late = 0.0;
    std::uint64_t seed = 1;

    bool any() const { return drop > 0.0 || duplicate > 0.0 || delay.count() > 0 || late > 0.0; }
};

struct FaultDecision {
    int copies = 1; // 0 when dropped, 2 when duplicated
    std::chrono::milliseconds delay{0};
    bool late = false; // hold back until the sender's next datagram (table answers only)
};

class FaultPlan {
  public:
    explicit FaultPlan(const FaultSettings &settings);

    // The fate of the next answer.
    FaultDecision next();

  private:
    double uniform(); // [0, 1)

    FaultSettings settings_;
    std::mt19937_64 rng_;
};

} // namespace tolvane::sim
