/*
 * Simulates the bootloader's end of the IAP serial protocol. Feed appends line bytes to rx_ and
 * calls TakeFrame until more bytes are needed; each call finds a CR LF start mark, sizes the frame
 * from its command and second byte, checks the CRC and acts on the frame. A write-mode or
 * read-mode request sets mode_, the range and the block size that later blocks and block requests
 * are checked against, so it must come first. Blocks go into an in-memory flash image, which block
 * requests read back and WrittenImage returns.
 */
#include "bootloader.h"

#include <algorithm>
#include <cstdio>

#include "bootloader/iap_frames.h"

namespace tolvane::bootsim {

namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kWrite = 0x01;
constexpr std::uint8_t kRead = 0x02;
constexpr std::uint8_t kReboot = 0x04;
constexpr std::uint8_t kReset = 0x05;
// A control frame (mode request, reboot, reset) is 16 bytes and a block request is 8. A block
// frame is its data plus 9 bytes, with at most 1024 data bytes.
constexpr std::size_t kControlFrameSize = 16;
constexpr std::size_t kBlockRequestSize = 8;
constexpr std::size_t kBlockFrameOverhead = 9;
constexpr std::size_t kLargestBlock = 1024;

std::uint32_t Le16(const Bytes &f, std::size_t at) {
    return static_cast<std::uint32_t>(f[at] | (f[at + 1] << 8));
}
std::uint32_t Le32(const Bytes &f, std::size_t at) {
    return Le16(f, at) | (Le16(f, at + 2) << 16);
}
bool CrcOk(const Bytes &f) {
    return iap::HasValidCrc(f);
}
std::string Hex32(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

} // namespace

Bootloader::Bootloader(bool chatter) : chatter_(chatter), flash_(kFlashSize, 0xFF) {}

void Bootloader::Text(std::vector<Output> &out, const std::string &text) const {
    if (chatter_)
        out.push_back({Output::Text, Bytes(text.begin(), text.end())});
}

// The offset is taken in 32 bits and widened before size is added, so a huge size cannot wrap. For
// example, 0x081FFF00 with size 0x100 ends exactly at the 2 MiB limit and passes, but size 0x101
// fails. An address below kFlashBase fails the first test.
bool Bootloader::InFlash(std::uint32_t address, std::uint64_t size) const {
    return address >= kFlashBase && address - kFlashBase + size <= kFlashSize;
}

std::vector<Output> Bootloader::Feed(const std::uint8_t *data, std::size_t size,
                                     std::vector<FrameEvent> &events) {
    rx_.insert(rx_.end(), data, data + size);
    std::vector<Output> out;
    // TakeFrame returns true whenever it consumed something, so the loop ends only when rx_ holds
    // no complete frame; leftover bytes wait for the next Feed.
    while (TakeFrame(out, events)) {
    }
    return out;
}

bool Bootloader::TakeFrame(std::vector<Output> &out, std::vector<FrameEvent> &events) {
    // Find the start mark; anything before it is noise on the line.
    while (!rx_.empty() && (rx_[0] != kCr || (rx_.size() > 1 && rx_[1] != kLf)))
        rx_.pop_front();
    // Five bytes are needed to read the command, the second byte and, for a block frame, the high
    // byte of its length.
    if (rx_.size() < 5)
        return false;
    const std::uint8_t command = rx_[2];
    const std::uint8_t sub = rx_[3];
    auto take = [this](std::size_t n) {
        Bytes frame(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(n));
        rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(n));
        return frame;
    };
    // This drops only the CR of an unusable start, so the next search can find a mark among the
    // bytes after it; returning true keeps Feed's loop going.
    auto skipMark = [this] {
        rx_.pop_front();
        return true;
    };

    std::size_t length = 0;
    if ((command == kWrite || command == kRead || command == kReboot || command == kReset) &&
        sub == 0x08) {
        length = kControlFrameSize;
        // A block frame may also carry 0x08 here; the CRC over 16 bytes tells them apart.
        if (command == kWrite && rx_.size() >= kControlFrameSize) {
            // With fewer than 16 bytes buffered, the frame keeps the control size and TakeFrame
            // waits below. A failed CRC over the first 16 bytes makes it a block frame instead.
            const Bytes probe(rx_.begin(), rx_.begin() + kControlFrameSize);
            if (!CrcOk(probe))
                length = 0;
        }
    }
    if (length == 0 && command == kRead && sub == 0x02)
        length = kBlockRequestSize;
    if (length == 0 && command == kWrite) {
        // Bytes 3 and 4 hold a little-endian value 5 less than the whole frame. A 256-byte block
        // frame is 265 bytes long and carries 260 (04 01). Only 1 to 1024 data bytes are accepted.
        length = (sub | (rx_[4] << 8)) + 5u;
        if (length < kBlockFrameOverhead + 1 || length > kBlockFrameOverhead + kLargestBlock)
            return skipMark();
    }
    if (length == 0)
        return skipMark();
    if (rx_.size() < length)
        return false;
    const Bytes f = take(length);
    // A frame with a bad CRC is consumed whole and yields only an event, no reply.
    if (!CrcOk(f)) {
        events.push_back({"bad-crc", 0, 0, 0, 0});
        return true;
    }

    if (command == kWrite && length == kControlFrameSize && sub == 0x08) {
        const std::uint32_t address = Le32(f, 4);
        const std::uint32_t block = Le16(f, 8);
        const std::uint32_t count = Le32(f, 10);
        events.push_back({"write-mode", 0, address, block, count});
        // The product is taken in 64 bits so that a large block count cannot wrap into a range
        // that passes.
        if (block == 0 || count == 0 || !InFlash(address, std::uint64_t{block} * count)) {
            Text(out, "IAP write refused: " + Hex32(address) + " out of flash");
            return true;
        }
        mode_ = Mode::Write;
        address_ = address;
        blockSize_ = block;
        count_ = count;
        received_.assign(count, false);
        receivedCount_ = 0;
        writeAddress_ = address;
        writeSize_ = block * count;
        // The whole requested range is erased to 0xFF before any block arrives, so blocks that
        // never come read as erased.
        std::fill_n(flash_.begin() + (address - kFlashBase), block * count, 0xFF);
        Text(out, "IAP erase " + Hex32(address) + " " + std::to_string(block * count) + " bytes");
        for (int i = 0; i < 3; ++i)
            Text(out, ".");
        Text(out, "erase OK+");
        out.push_back({Output::Reply, iap::WriteModeAck(), true});
        return true;
    }
    if (command == kWrite) {
        const std::uint32_t number = Le16(f, 5);
        const std::uint32_t dataSize = static_cast<std::uint32_t>(length - kBlockFrameOverhead);
        events.push_back({"block", number, 0, dataSize, 0});
        // A block that arrives outside write mode, is beyond the announced count, or differs in
        // size from the mode request is dropped without a reply.
        if (mode_ != Mode::Write || number >= count_ || dataSize != blockSize_)
            return true;
        const std::uint32_t at = address_ + number * blockSize_;
        std::copy(f.begin() + 7, f.begin() + 7 + dataSize, flash_.begin() + (at - kFlashBase));
        // The bad cell is applied after the copy, so only a block covering that address stores the
        // flipped bit; a resent block flips it afresh.
        if (badCell_ && *badCell_ >= at && *badCell_ < at + dataSize)
            flash_[*badCell_ - kFlashBase] ^= 0x01;
        if (!received_[number]) {
            received_[number] = true;
            if (++receivedCount_ == count_)
                writeCompleted_ = true;
        }
        out.push_back({Output::Reply, iap::BlockAck(static_cast<std::uint16_t>(number))});
        return true;
    }
    if (command == kRead && length == kControlFrameSize) {
        const std::uint32_t address = Le32(f, 4);
        const std::uint32_t block = Le16(f, 8);
        const std::uint32_t count = Le32(f, 10);
        events.push_back({"read-mode", 0, address, block, count});
        if (block == 0 || !InFlash(address, std::uint64_t{block} * count)) {
            Text(out, "IAP read refused: " + Hex32(address) + " out of flash");
            return true;
        }
        mode_ = Mode::Read;
        address_ = address;
        blockSize_ = block;
        count_ = count;
        Text(out, "IAP read " + Hex32(address) + " " + std::to_string(block * count) + " bytes");
        out.push_back({Output::Reply, iap::ReadModeAck(), true});
        return true;
    }
    if (command == kRead) {
        const std::uint32_t number = Le16(f, 4);
        events.push_back({"block-request", number, 0, 0, 0});
        if (mode_ != Mode::Read || number >= count_)
            return true;
        const std::uint8_t *data = flash_.data() + (address_ - kFlashBase) + number * blockSize_;
        std::uint8_t header[6] = {kCr, kLf, kRead, 0x02, 0x00, 0x00}; // ZeroBlock
        if (replyHeader_ == ReplyHeader::Echo) {
            std::copy(f.begin(), f.begin() + 6, header); // the block number is in it
        } else if (replyHeader_ == ReplyHeader::AA55) {
            const std::uint8_t aa55[6] = {0xAA, 0x55, 0x00, 0x00, 0x00, 0x00};
            std::copy_n(aa55, 6, header);
        }
        out.push_back(
            {Output::Reply, iap::BlockReply(header, data, static_cast<std::uint16_t>(blockSize_))});
        return true;
    }
    // Only reboot and reset frames reach here, because every other command has returned above.
    // Flash and write bookkeeping are kept; only the mode is cleared.
    events.push_back({command == kReboot ? "reboot" : "reset", 0, 0, 0, 0});
    mode_ = Mode::Idle;
    Text(out, command == kReboot ? "IAP reboot" : "IAP reset");
    Text(out, "Bootloader V1.0 ready");
    return true;
}

bool Bootloader::TakeWriteCompleted() {
    const bool completed = writeCompleted_;
    writeCompleted_ = false;
    return completed;
}

Bytes Bootloader::WrittenImage() const {
    const auto from = flash_.begin() + (writeAddress_ - kFlashBase);
    return Bytes(from, from + writeSize_);
}

bool Bootloader::Load(std::uint32_t address, const Bytes &bytes) {
    if (!InFlash(address, bytes.size()))
        return false;
    // There is no erase and no change to writeAddress_ or writeSize_: the bytes simply overwrite
    // flash.
    std::copy(bytes.begin(), bytes.end(), flash_.begin() + (address - kFlashBase));
    return true;
}

} // namespace tolvane::bootsim
