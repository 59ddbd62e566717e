#pragma once
// How long the bootloader takes to answer, learned during one transfer: the slowest answer
// seen (a repeat waits until an answer is overdue by it, so a slow bootloader is never flooded
// with repeats it then answers one by one) and a smoothed round trip with its variation for
// the fast pace (the time-out is computed as TCP computes its retransmission time-out).
#include <algorithm>
#include <cstdint>

namespace tolvane::iap {

// One request (block frame or block request) waiting for its answer.
struct Outstanding {
    bool active = false;
    std::uint16_t block = 0;
    int sends = 0; // how often it went out
    std::int64_t firstSentMs = 0;
    std::int64_t lastSentMs = 0;
    // Another answer held the line until then: this one's answer comes after it.
    std::int64_t lineHeldUntilMs = 0;
};

class ReplyTiming {
  public:
    // Records one more sending of `block` at `nowMs`: a new request, or a repeat of the one
    // outstanding.
    void sent(std::uint16_t block, std::int64_t nowMs);
    // The answer to the outstanding request arrived at `nowMs`; it is no longer outstanding.
    // `lineMs`: the part of the round trip the request and the answer spend on the line, which
    // does not vary; the first variation is taken from the rest.
    void answered(std::int64_t nowMs, int lineMs = 0);
    // An answer to something else has just held the line (a late or repeated one): the
    // outstanding request's answer queues behind it, so its repeat waits from `nowMs`.
    void lineHeld(std::int64_t nowMs) {
        if (outstanding_.active)
            outstanding_.lineHeldUntilMs = std::max(outstanding_.lineHeldUntilMs, nowMs);
    }
    // Forgets the outstanding request without an answer.
    void clearOutstanding() { outstanding_ = {}; }
    // Forgets everything learned (a new transfer).
    void reset() { *this = ReplyTiming{}; }

    const Outstanding &outstanding() const { return outstanding_; }
    bool waitingFor(std::uint16_t block) const {
        return outstanding_.active && outstanding_.block == block;
    }
    // The slowest answer seen so far; 0 before the first.
    std::int64_t slowestMs() const { return slowestMs_; }
    // At the protocol's pace: whether a tick at `nowMs` may repeat the outstanding request.
    // It waits until the answer is overdue by the slowest one seen (a tick before any was
    // seen, twice as long after each repeat until one is measured), so that an unknown
    // bootloader is not flooded either.
    bool repeatDue(std::int64_t nowMs, int tickMs) const {
        return nowMs - outstanding_.lastSentMs + kTimerSlackMs >=
               BackedOff(slowestMs_ > 0 ? slowestMs_ : tickMs);
    }
    // The fast pace's time-out: smoothed round trip plus four times its variation, at least
    // `floorMs` (the answer's time on the line), at most `ceilingMs` (the tick); before the
    // first round trip is measured `firstMs`, within the same bounds.
    int timeoutMs(int floorMs, int ceilingMs, int firstMs) const;
    // The fast pace's wait before a repeat: the time-out; for a bootloader slower than the
    // tick (the time-out's ceiling) the slowest answer seen, so that it is not flooded either.
    // Each further repeat of the same request waits twice as long, up to the tick: a loaded
    // machine answers every sending late, and repeating at the measured pace would only pile
    // up answers that then arrive one behind the other.
    int repeatWaitMs(int floorMs, int ceilingMs, int firstMs) const {
        const std::int64_t timeout = timeoutMs(floorMs, ceilingMs, firstMs);
        const std::int64_t wait = slowestMs_ > ceilingMs ? std::max(timeout, slowestMs_) : timeout;
        if (!haveExact_)
            return static_cast<int>(BackedOff(wait));
        const int repeats = std::min(std::max(outstanding_.sends - 1, 0), kMaxBackoffShift);
        return static_cast<int>(std::max(wait, std::min(wait << repeats, std::int64_t{ceilingMs})));
    }

  private:
    // A timer may fire a little early.
    static constexpr std::int64_t kTimerSlackMs = 5;
    static constexpr int kMaxBackoffShift = 3;
    // While no answer has been measured exactly, each repeat waits twice as long as the last:
    // how slow this bootloader is is not known yet. Afterwards losses are only losses.
    std::int64_t BackedOff(std::int64_t waitMs) const {
        if (haveExact_)
            return waitMs;
        const int repeats = std::max(outstanding_.sends - 1, 0);
        return waitMs << std::min(repeats, kMaxBackoffShift);
    }

    Outstanding outstanding_;
    std::int64_t slowestMs_ = 0;
    bool haveExact_ = false; // an answer to a request sent once has been measured
    bool haveRtt_ = false;
    double srttMs_ = 0;
    double rttvarMs_ = 0;
};

} // namespace tolvane::iap
