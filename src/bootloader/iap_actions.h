#pragma once
// What the upgrade engine asks its caller to do, in order. The caller owns the serial port,
// the two timers, the log, the progress bar and the dialogs; the engine only decides.
#include "bootloader/iap_frames.h"
#include "bootloader/iap_log.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tolvane::iap {

enum class TimerId {
    Write, // paces the block writer: 200 ms, 400 ms during a bootloader write
    Read,  // paces the block reader: the read pacing rule (150/200/500 ms), 220 ms at start
};

// Write these bytes to the port in one write. A closed port sends nothing.
struct SendFrame {
    Bytes frame;
    bool operator==(const SendFrame &) const = default;
};

// Close the port if it is open (after the bytes already written have left it), then open
// `portName` at `baud`, 8 data bits, no parity, 1 stop bit. If that fails, report the error
// and drop the actions that follow in the same list.
struct OpenPort {
    std::string portName;
    std::uint32_t baud = 0;
    bool operator==(const OpenPort &) const = default;
};

// Close the port (after the bytes already written have left it).
struct ClosePort {
    bool operator==(const ClosePort &) const = default;
};

// Block for this long before carrying on with the next action (Restart's 10 ms waits).
struct Wait {
    int milliseconds = 0;
    bool operator==(const Wait &) const = default;
};

// A message box with an OK button and the window caption. From writeApp, writeBootloader and
// read it means the action was refused and nothing was sent.
struct ShowMessage {
    std::string text;
    bool operator==(const ShowMessage &) const = default;
};

// enabled: (re)start the timer, first tick after intervalMs; otherwise stop it.
struct SetTimer {
    TimerId timer = TimerId::Write;
    bool enabled = false;
    int intervalMs = 0;
    bool operator==(const SetTimer &) const = default;
};

struct SetProgressRange {
    int minimum = 0;
    int maximum = 0;
    bool operator==(const SetProgressRange &) const = default;
};

struct SetProgressPosition {
    int position = 0;
    bool operator==(const SetProgressPosition &) const = default;
};

struct ShowProgress {
    bool visible = false;
    bool operator==(const ShowProgress &) const = default;
};

// Show this block size as the chosen one, without applying the read pacing rule.
struct SelectBlockSize {
    std::uint16_t blockSize = 0;
    bool operator==(const SelectBlockSize &) const = default;
};

// Ask for the read-back password ("请输入上传密码：", masked) and answer with
// IapEngine::passwordEntered (false when cancelled). Read asks it before it sends anything;
// chunks and the write's ticks are handled meanwhile.
struct AskPassword {
    bool operator==(const AskPassword &) const = default;
};

// A read-back is complete: offer the image for saving (save dialog, or the command line's
// output file; the name gets WithBinExtension). Cancelling discards it.
struct SaveReadBack {
    Bytes image;
    bool operator==(const SaveReadBack &) const = default;
};

// A read-back ended without an image: its blocks kept differing from pass to pass (a bootloader
// whose replies carry no block number, on a line that repeats them). Nothing is to be saved;
// the text says which block.
struct ReadBackFailed {
    std::string reason;
    bool operator==(const ReadBackFailed &) const = default;
};

// The read-back after a write with verification ended: the flash holds the written (padded)
// image, or differs from it first at `block` (of the write's block size), byte `offset` within
// that block, which is flash `address`. The module then stays in its bootloader, and `text`
// says where it differs and that the image must be written again.
struct WriteVerified {
    bool equal = false;
    std::uint16_t block = 0;
    std::uint32_t offset = 0;
    std::uint32_t address = 0;
    std::string text; // empty when equal
    bool operator==(const WriteVerified &) const = default;
};

using Action = std::variant<SendFrame, OpenPort, ClosePort, Wait, LogText, ShowMessage, SetTimer,
                            SetProgressRange, SetProgressPosition, ShowProgress, SelectBlockSize,
                            AskPassword, SaveReadBack, ReadBackFailed, WriteVerified>;
using Actions = std::vector<Action>;

} // namespace tolvane::iap
