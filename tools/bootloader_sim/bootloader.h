#pragma once
// The bootloader's side of the IAP protocol, as plain code: bytes from the line go in, what the
// bootloader sends back comes out (text and reply frames), and the flash it keeps.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::bootsim {

using Bytes = std::vector<std::uint8_t>;

// The simulated flash: from kFlashBase, kFlashSize bytes, erased to 0xFF.
constexpr std::uint32_t kFlashBase = 0x08000000;
constexpr std::uint32_t kFlashSize = 2u * 1024 * 1024;

struct Output {
    enum Kind { Text, Reply };
    Kind kind;
    Bytes bytes;
    bool modeAck = false; // a write-mode or read-mode acknowledgement
};

// One frame the bootloader recognised, for the event record.
struct FrameEvent {
    std::string kind;         // write-mode, block, read-mode, block-request, reboot, reset, bad-crc
    std::uint32_t number = 0; // block number, for block and block-request
    std::uint32_t address = 0; // start address, for the mode requests
    std::uint32_t blockSize = 0;
    std::uint32_t count = 0;
};

// What a block reply carries before the block: the protocol leaves these six bytes open.
enum class ReplyHeader {
    Echo,      // the request's first six bytes, with the block number
    AA55,      // AA 55 00 00 00 00
    ZeroBlock, // 0D 0A 02 02 00 00: like an echo of block 0's request, whatever was asked
};

class Bootloader {
  public:
    // `chatter`: send progress text like a real bootloader before mode acknowledgements and
    // on reboot and reset.
    explicit Bootloader(bool chatter = true);
    void SetReplyHeader(ReplyHeader header) { replyHeader_ = header; }
    // A bad flash cell: the byte written at `address` is stored with its lowest bit inverted.
    void SetBadCell(std::uint32_t address) { badCell_ = address; }

    // Takes bytes from the line; returns what is to be sent back, in order, and appends the
    // frames recognised to `events`.
    std::vector<Output> Feed(const std::uint8_t *data, std::size_t size,
                             std::vector<FrameEvent> &events);
    // A pause on the line ends whatever partial frame was gathered.
    void DropPartialFrame() { rx_.clear(); }
    bool HasPartialFrame() const { return !rx_.empty(); }

    // Set when the last block of a write has arrived for the first time; cleared by taking it.
    bool TakeWriteCompleted();
    // The range the last write-mode request covered.
    Bytes WrittenImage() const;
    // Loads bytes into flash at `address`, as if written earlier.
    bool Load(std::uint32_t address, const Bytes &bytes);

  private:
    enum class Mode { Idle, Write, Read };
    // Handles one whole frame at the front of rx_, or returns false when more bytes are needed.
    bool TakeFrame(std::vector<Output> &out, std::vector<FrameEvent> &events);
    bool InFlash(std::uint32_t address, std::uint64_t size) const;
    void Text(std::vector<Output> &out, const std::string &text) const;

    bool chatter_;
    ReplyHeader replyHeader_ = ReplyHeader::Echo;
    std::optional<std::uint32_t> badCell_;
    std::deque<std::uint8_t> rx_;
    Bytes flash_;
    Mode mode_ = Mode::Idle;
    std::uint32_t address_ = 0;
    std::uint32_t blockSize_ = 0;
    std::uint32_t count_ = 0;
    std::vector<bool> received_;
    std::uint32_t receivedCount_ = 0;
    bool writeCompleted_ = false;
    std::uint32_t writeAddress_ = 0;
    std::uint32_t writeSize_ = 0;
};

} // namespace tolvane::bootsim
