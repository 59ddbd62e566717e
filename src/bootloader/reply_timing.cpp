#include "bootloader/reply_timing.h"

#include <algorithm>
#include <cmath>

namespace tolvane::iap {

void ReplyTiming::sent(std::uint16_t block, std::int64_t nowMs) {
    if (waitingFor(block)) {
        ++outstanding_.sends;
        outstanding_.lastSentMs = nowMs;
        return;
    }
    outstanding_ = {true, block, 1, nowMs, nowMs};
}

void ReplyTiming::answered(std::int64_t nowMs, int lineMs) {
    if (!outstanding_.active)
        return;
    const Outstanding o = outstanding_;
    outstanding_ = {};
    // An answer to a request sent once is measured exactly. After a repeat it may answer any
    // of the sendings: before anything is known, count from the first (never too short) as a
    // guess; later from the last, since a repeat goes out only once an answer to the earlier
    // one is overdue - counting from the first would let each loss stretch the wait further.
    if (o.sends != 1) {
        if (!haveExact_)
            slowestMs_ = std::max(slowestMs_, nowMs - o.firstSentMs); // a first guess
        else
            slowestMs_ = std::max(slowestMs_, nowMs - o.lastSentMs);
        return; // an ambiguous round trip would skew the estimate
    }
    const std::int64_t sample = std::max<std::int64_t>(0, nowMs - o.firstSentMs);
    // The first exact answer replaces a guess made from a repeated request, which counted
    // from its first sending and so held any losses before it.
    slowestMs_ = haveExact_ ? std::max(slowestMs_, sample) : sample;
    haveExact_ = true;
    const double r = static_cast<double>(sample);
    if (!haveRtt_) {
        srttMs_ = r;
        // As TCP starts, half the round trip, but of its part off the line: a 1 KB block's
        // 90 ms on the line would otherwise make the first repeats wait twice as long.
        rttvarMs_ = std::max(r - lineMs, 0.0) / 2;
        haveRtt_ = true;
        return;
    }
    rttvarMs_ = 0.75 * rttvarMs_ + 0.25 * std::fabs(srttMs_ - r);
    srttMs_ = 0.875 * srttMs_ + 0.125 * r;
}

int ReplyTiming::timeoutMs(int floorMs, int ceilingMs, int firstMs) const {
    const int rto = haveRtt_ ? static_cast<int>(std::ceil(srttMs_ + 4 * rttvarMs_)) : firstMs;
    return std::clamp(rto, std::min(floorMs, ceilingMs), ceilingMs);
}

} // namespace tolvane::iap
