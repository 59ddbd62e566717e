#include "bootloader/iap_receiver.h"

#include "bootloader/iap_frames.h"

namespace tolvane::iap {

std::string ChunkText(const std::uint8_t *data, std::size_t size) {
    static const char *const kHex = "0123456789ABCDEF";
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = data[i];
        if (b >= 0x20 && b <= 0x7E) {
            text.push_back(static_cast<char>(b));
        } else if (b == '\r') {
            text += "\\r";
        } else if (b == '\n') {
            text += "\\n";
        } else if (b == '\t') {
            text += "\\t";
        } else {
            text += "\\x";
            text.push_back(kHex[b >> 4]);
            text.push_back(kHex[b & 0x0F]);
        }
    }
    return text;
}

namespace {

constexpr std::size_t kModeAckBytes = 6;
constexpr std::size_t kBlockAckBytes = 8;
constexpr std::size_t kBlockReplyOverhead = 8; // header and CRC around the block

// Whether a reply the state may take is `n` bytes long at `at`.
bool ReplyAt(const ReceiverState &state, const std::uint8_t *at, std::size_t n) {
    if (state.readStatus == ReadStatus::Reading)
        return n == std::size_t{state.readBlockSize} + kBlockReplyOverhead &&
               IsBlockReply(at, n, state.readBlockSize);
    if (n == kModeAckBytes)
        return IsWriteModeAck(at, n) || IsReadModeAck(at, n);
    if (n == kBlockAckBytes)
        return BlockAckNumber(at, n).has_value() ||
               (state.writeStatus == WriteStatus::Writing && IsSpoiledBlockAck(at, n));
    return false;
}

// The length of a reply the state may take at `at` (with `left` bytes from there on), or 0.
std::size_t ReplyLengthAt(const ReceiverState &state, const std::uint8_t *at, std::size_t left) {
    const std::size_t lengths[] = {std::size_t{state.readBlockSize} + kBlockReplyOverhead,
                                   kBlockAckBytes, kModeAckBytes};
    for (const std::size_t n : lengths)
        if (n <= left && ReplyAt(state, at, n))
            return n;
    return 0;
}

} // namespace

std::optional<ReplySpan> FindReply(const ReceiverState &state, const std::uint8_t *data,
                                   std::size_t size) {
    for (std::size_t i = 0; i + 1 < size; ++i) {
        if (data[i] != 0x0D || data[i + 1] != 0x0A)
            continue;
        if (const std::size_t n = ReplyLengthAt(state, data + i, size - i))
            return ReplySpan{i, n};
    }
    // A reply whose first two bytes are something else: at the start only.
    if (const std::size_t n = ReplyLengthAt(state, data, size))
        return ReplySpan{0, n};
    return std::nullopt;
}

ChunkOutcome ClassifyChunk(const ReceiverState &state, const std::uint8_t *data, std::size_t size) {
    ReceiverState s = state; // moves on as the mode acknowledgements would move it
    ChunkOutcome out;

    // Steps 1-3: the text; a trailing "+" (the bootloader's end of a progress line) empties it.
    // A trailing CR/LF only ends the bootloader's line: the log starts a line of its own anyway.
    std::size_t shown = size;
    while (shown > 0 && (data[shown - 1] == '\r' || data[shown - 1] == '\n'))
        --shown;
    const bool endsLine = shown < size;
    std::string text = ChunkText(data, shown);
    if (size > 0 && data[size - 1] == '+')
        text.clear();

    // Step 4.
    const bool valid = HasValidCrc(data, size);

    // Step 5: read-mode acknowledgement.
    if (s.readStatus == ReadStatus::BeforeRead && IsReadModeAck(data, size)) {
        out.reply = Reply::ReadModeAck;
        s.readStatus = ReadStatus::Reading;
        text.clear();
    }

    // Step 6: block reply.
    if (s.readStatus == ReadStatus::Reading && IsBlockReply(data, size, s.readBlockSize)) {
        out.reply = Reply::BlockReply;
        return out;
    }

    // Step 7: write-mode acknowledgement; any valid 6-byte chunk is kept out of the log.
    if (s.writeStatus == WriteStatus::BeforeWrite && valid && size == 6) {
        if (IsWriteModeAck(data, size)) {
            out.reply = Reply::WriteModeAck;
            s.writeStatus = WriteStatus::Writing;
        }
        text.clear();
    }

    // Step 8: block acknowledgement of the current block; other valid frames show as an
    // empty line.
    if (s.writeStatus == WriteStatus::Writing && valid) {
        const auto acked = BlockAckNumber(data, size);
        if (acked && *acked == s.currentBlock) {
            out.reply = Reply::BlockAck;
            return out;
        }
        text.clear();
    }

    // Step 9.
    out.log = text == "." && !endsLine ? LogText::Append(".") : LogText::Line(std::move(text));
    return out;
}

} // namespace tolvane::iap
