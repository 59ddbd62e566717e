#pragma once
// Runs the simulated bootloader on its pseudo-terminal: reads what the client sends, answers
// after the time the bytes need on a real 8N1 line at the rate the client set, applies the
// requested faults to the reply frames and records every frame with the rate it came at.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "bootloader.h"
#include "line_faults.h"
#include "pty_line.h"

namespace tolvane::bootsim {

struct BootsimOptions {
    bool chatter = true;                    // progress text around mode changes
    std::chrono::milliseconds textGap{150}; // pause before and after each text, so each
                                            // arrives as a chunk of its own
    bool lineTime = true;                   // answer only after the bytes' time on the line
    ReplyHeader replyHeader = ReplyHeader::Echo;
    // Time the bootloader takes for each request before its reply frame starts, one request
    // after the other (a bootloader slower than the tool's tick).
    std::chrono::milliseconds replyDelay{0};
    LineFaultSettings faults;
    bool faultModeAcks = false; // faults also on the mode acknowledgements, which the tool
                                // sends its request for only once
    std::string imageOut;       // the written range goes here after each write
    std::string eventsPath;     // frame record; empty: standard error
    std::string loadPath;       // image put into flash at loadAddress at start
    std::uint32_t loadAddress = 0x08005000;
    std::optional<std::uint32_t> badCell; // a flash byte that stores its lowest bit inverted
    // Sent right behind each reply frame, in the same write (a progress mark or line end that
    // a bootloader sends without a pause).
    Bytes trailer;
    // After the first complete write nothing more is answered (a module that hangs once it
    // has its firmware).
    bool silentAfterWrite = false;
};

class BootsimServer {
  public:
    explicit BootsimServer(const BootsimOptions &options);
    ~BootsimServer();

    // Opens the pseudo-terminal and the files; false with `error` set on failure.
    bool Start(std::string &error);
    const std::string &slavePath() const { return line_.slavePath(); }
    // Serves until `stopFd` becomes readable.
    void Run(int stopFd);

  private:
    using Clock = std::chrono::steady_clock;
    void OnBytes(const std::uint8_t *data, std::size_t size);
    void Schedule(Clock::time_point at, Bytes bytes);
    void SendDue();
    void Record(const char *format, ...) __attribute__((format(printf, 2, 3)));
    Clock::duration ByteTime(int baud) const;

    BootsimOptions options_;
    PtyLine line_;
    Bootloader bootloader_;
    LineFaultPlan faults_;
    std::multimap<Clock::time_point, Bytes> outgoing_;
    Clock::time_point start_;
    Clock::time_point rxFree_;
    Clock::time_point txFree_;
    Clock::time_point lastByte_;
    bool lastWasText_ = false;
    unsigned replyIndex_ = 0;
    bool silent_ = false; // silentAfterWrite, once a write is complete
    std::FILE *events_ = nullptr;
};

} // namespace tolvane::bootsim
