#pragma once
// The receive handler: one chunk of bytes from the serial port in, the recognised reply and
// the log text out.
//
// A chunk is what the port delivered in one piece (it ends after 100 ms without a byte, or at
// 2048 bytes, or once FindReply sees a whole reply). Nothing is carried over between chunks: a
// reply split over two chunks is recognised in neither and both parts are logged as text.
//
// The line is a stream: a bootloader may put a progress mark right behind a reply, and a serial
// adapter that batches bytes delivers text and a reply in one read. FindReply tells a reply
// apart from the bytes around it by its frame; the engine classifies each piece on its own, so
// that a reply behind text, or text behind a reply, does as it would in a chunk of its own.
#include "bootloader/iap_log.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tolvane::iap {

enum class WriteStatus { BeforeWrite, Writing, DownloadCompleted }; // write record state
enum class ReadStatus { BeforeRead, Reading, UpCompleted };         // read record state

// The part of the write and read-back state the handler consults.
struct ReceiverState {
    ReadStatus readStatus = ReadStatus::BeforeRead;
    std::uint16_t readBlockSize = 0; // block size of the running read-back
    WriteStatus writeStatus = WriteStatus::BeforeWrite;
    std::uint16_t currentBlock = 0; // block the write waits to see acknowledged
};

enum class Reply {
    None,
    ReadModeAck,  // starts the read-back
    BlockReply,   // a block of the read-back, to be stored
    WriteModeAck, // starts the block transfer
    BlockAck,     // confirms the current block
};

struct ChunkOutcome {
    Reply reply = Reply::None;
    // Added to the log after the reply's own reaction has run; none for a block reply or a
    // confirmed block, which show only as progress marks.
    std::optional<LogText> log;
    bool operator==(const ChunkOutcome &) const = default;
};

// Classifies one chunk in nine fixed steps, with the state tests of each step seeing the state
// the earlier steps' replies lead to (a mode acknowledgement always moves its state on):
//  1-2 the chunk's text (see ChunkText);
//  3   a text ending in "+" becomes empty;
//  4   CRC test (fewer than two bytes are never valid);
//  5   read-mode acknowledgement while before-read: reply, text emptied, go on;
//  6   block reply (exactly read block size + 8) while reading: reply, nothing logged, end;
//  7   valid 6-byte chunk while before-write: write-mode acknowledgement if bytes 2-3 are
//      01 01; the text is emptied either way; go on;
//  8   valid chunk while writing: block acknowledgement for the current block ends here,
//      nothing logged; any other valid chunk empties the text;
//  9   log: a text of exactly "." continues the current line, anything else is a new line.
ChunkOutcome ClassifyChunk(const ReceiverState &state, const std::uint8_t *data, std::size_t size);

// Where a reply lies in bytes read from the line.
struct ReplySpan {
    std::size_t offset = 0;
    std::size_t size = 0;
    bool operator==(const ReplySpan &) const = default;
};

// The first whole reply in `data` of a kind the state may take, or none. While a read-back
// runs: a block reply (the read-back's block size + 8 bytes, valid CRC) and nothing else, as a
// block's data may hold anything. Otherwise: a mode acknowledgement (6 bytes, 01 01 or 02 02)
// or a block acknowledgement (8 bytes, 01 04), each with a valid CRC, and while a write runs
// also a block acknowledgement damaged on the line (0D 0A 01 04 and a wrong CRC), which the
// engine answers. A reply behind other bytes must start with 0D 0A; at the start of `data` its
// first two bytes are not examined, but a reply with the start mark further on goes first, so
// text before a reply is not taken for the reply's header.
std::optional<ReplySpan> FindReply(const ReceiverState &state, const std::uint8_t *data,
                                   std::size_t size);

// The chunk as log text: bytes 0x20-0x7E stand for themselves; CR, LF and TAB are shown as
// "\r", "\n" and "\t"; every other byte as "\x" and two upper-case hex digits (0xFF shows as
// "\xFF"). So binary frames and line ends stay visible, each chunk on one log line.
std::string ChunkText(const std::uint8_t *data, std::size_t size);

} // namespace tolvane::iap
