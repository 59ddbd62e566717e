/*
 * Keeps a smoothed round trip and its variation from replies to single sends, plus the slowest
 * reply capped at kLongestWait, and turns them into repeat waits.
 */
#include "command_table/round_trips.h"

#include <algorithm>

namespace tolvane {

void RoundTrips::sample(Micros rtt) {
    rtt = std::max(rtt, Micros{0});
    if (samples_++ == 0) {
        srtt_ = rtt;
        rttvar_ = rtt / 2;
    } else {
        const Micros error = rtt > srtt_ ? rtt - srtt_ : srtt_ - rtt;
        rttvar_ = (3 * rttvar_ + error) / 4;
        srtt_ = (7 * srtt_ + rtt) / 8;
    }
    slowSample(rtt);
}

void RoundTrips::slowSample(Micros rtt) {
    slowest_ = std::max(slowest_, std::min(rtt, kLongestWait));
}

Micros RoundTrips::timeout(Micros floor, Micros ceiling) const {
    if (samples_ == 0 && slowest_.count() == 0)
        return ceiling;
    // Checked before the no-sample case, so a peer timed only through slowSample but slower than
    // the ceiling still gets its slowest plus a quarter: slowest 400 ms, ceiling 100 ms gives 500
    // ms.
    if (slowest_ > ceiling)
        return overdueAfter(floor, ceiling);
    if (samples_ == 0)
        return ceiling;
    return std::clamp(srtt_ + 4 * rttvar_, floor, ceiling);
}

Micros RoundTrips::overdueAfter(Micros floor, Micros unknown) const {
    if (!known())
        return unknown;
    // Slowest 2.8 s plus a quarter is 3.5 s, clamped to 3 s.
    return std::clamp(slowest_ + slowest_ / 4, floor, kLongestWait);
}

} // namespace tolvane
