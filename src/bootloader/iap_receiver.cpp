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
