#pragma once
// Round-trip times measured from one peer during one transfer: a smoothed estimate with its
// variation (the fast pace's repeat time-out, computed as TCP does) and the slowest reply seen
// (how long a repeat waits at the tick pace, and the quiet time after a repeated datagram).
#include <chrono>

namespace tolvane {

using Micros = std::chrono::microseconds;

class RoundTrips {
  public:
    // A reply that can only belong to one send (the datagram went out once).
    void sample(Micros rtt);
    // A reply paired with its send by order only (a repeated datagram whose every send was
    // answered): trusted for the slowest reply, not for the smoothed estimate.
    void slowSample(Micros rtt);

    bool known() const { return samples_ > 0 || slowest_.count() > 0; }
    Micros slowest() const { return slowest_; }
    // Smoothed round trip plus four times its variation, within [floor, ceiling]; the ceiling
    // before any sample. A peer known to be slower than the ceiling gets its slowest reply and a
    // quarter, so it is never flooded.
    Micros timeout(Micros floor, Micros ceiling) const;
    // How long a reply may still come: the slowest seen and a quarter, at least `floor`, at most
    // kLongestWait; `unknown` before any reply has been timed.
    Micros overdueAfter(Micros floor, Micros unknown) const;

    // A peer that once stalled for seconds must not make every later repeat wait that long.
    static constexpr Micros kLongestWait{3'000'000};

  private:
    int samples_ = 0;
    Micros srtt_{0};
    Micros rttvar_{0};
    Micros slowest_{0};
};

} // namespace tolvane
