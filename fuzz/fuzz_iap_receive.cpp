// The serial bootloader's replies as the upgrade tool receives them.
//
// First byte, bit 7 clear: one chunk through the receive handler in a chosen state.
//   byte 0 bits 0-1: read status, bits 2-3: write status; bytes 1-2: read block size (LE);
//   bytes 3-4: current block (LE); the rest is the chunk.
// First byte, bit 7 set: a script that drives the whole engine (writes, read-backs, timer
//   ticks and received chunks), so its state machine sees the replies too. Each step is an
//   operation byte (low 3 bits: what, bit 3: give a chunk a valid CRC, bits 4-7: a parameter)
//   followed by what that operation reads.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "bootloader/iap_engine.h"
#include "bootloader/iap_frames.h"
#include "bootloader/iap_options.h"
#include "bootloader/iap_receiver.h"

using namespace tolvane::iap;

namespace {

constexpr std::uint16_t kBlockSizes[] = {64, 128, 256, 512, 1024};
constexpr std::size_t kMaxSteps = 256;

struct Reader {
    const std::uint8_t *data;
    std::size_t size;
    std::size_t pos = 0;

    bool more() const { return pos < size; }
    std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
    Bytes take(std::size_t n) {
        n = std::min(n, size - pos);
        Bytes out(data + pos, data + pos + n);
        pos += n;
        return out;
    }
};

void OneChunk(const std::uint8_t *data, std::size_t size) {
    if (size < 5)
        return;
    ReceiverState state;
    state.readStatus = static_cast<ReadStatus>((data[0] & 0x03) % 3);
    state.writeStatus = static_cast<WriteStatus>(((data[0] >> 2) & 0x03) % 3);
    state.readBlockSize = static_cast<std::uint16_t>(data[1] | (data[2] << 8));
    state.currentBlock = static_cast<std::uint16_t>(data[3] | (data[4] << 8));
    (void)cm1ReceiveData(state, data + 5, size - 5);
}

// A received chunk; with fixCrc its last two bytes become the CRC of the bytes before them,
// so the engine's reactions behind the CRC test are reached.
Bytes Chunk(Reader &in, bool fixCrc) {
    const std::size_t length = in.byte() + (in.byte() & 0x07) * 256;
    Bytes chunk = in.take(length);
    if (fixCrc && chunk.size() >= 2) {
        chunk.resize(chunk.size() - 2);
        AppendCrc(chunk);
    }
    return chunk;
}

void Script(Reader in) {
    bool answerPrompt = true;
    std::size_t imageSize = 1024;
    EngineHooks hooks;
    hooks.loadImage = [&imageSize](const std::string &) { return Bytes(imageSize, 0xA5); };
    hooks.passwordIsSet = [] { return true; };
    hooks.askPassword = [&answerPrompt]() -> std::optional<std::string> {
        if (!answerPrompt)
            return std::nullopt;
        return std::string("pw");
    };
    hooks.verifyPassword = [](const std::string &p) { return p == "pw"; };
    // A port that always opens, and a clock that moves only with the script, so a run repeats.
    hooks.openPort = [](const std::string &, std::uint32_t) { return true; };
    hooks.portIsOpen = [] { return true; };
    std::int64_t clockMs = 0;
    hooks.nowMs = [&clockMs] { return clockMs; };

    const std::uint8_t options = in.byte();
    IapEngine engine(hooks, EngineOptions{(options & 0x01) != 0});
    (void)engine.connect("ttyFUZZ", kBlockSizes[(options >> 1) % 5]);

    for (std::size_t step = 0; step < kMaxSteps && in.more(); ++step) {
        const std::uint8_t op = in.byte();
        const std::uint8_t param = op >> 4;
        const bool fixCrc = (op & 0x08) != 0;
        switch (op & 0x07) {
        case 0:
            imageSize = 1 + in.byte() * 64 + (param & 0x07) * 16384;
            (void)engine.writeApp("image.bin", kDefaultStartAddress, kBlockSizes[param % 5]);
            break;
        case 1:
            answerPrompt = (param & 0x08) == 0;
            (void)engine.read(kDefaultStartAddress, kBlockSizes[param % 5], in.byte());
            break;
        case 2:
            clockMs += 50 * (param + 1);
            (void)engine.tick(TimerId::Write);
            break;
        case 3:
            clockMs += 50 * (param + 1);
            (void)engine.tick(TimerId::Read);
            break;
        case 4:
            (void)engine.onChunk(Chunk(in, fixCrc));
            break;
        case 5: {
            const Bytes chunk = Chunk(in, fixCrc);
            (void)engine.completeReplyAtEnd(chunk.data(), chunk.size());
            (void)cm1ReceiveData(engine.receiverState(), chunk.data(), chunk.size());
            break;
        }
        case 6:
            imageSize = 1 + in.byte() * 128;
            (void)engine.writeBootloader("ttyFUZZ", "boot.bin", kDefaultStartAddress);
            break;
        case 7:
            switch (param & 0x03) {
            case 0:
                (void)engine.restart("ttyFUZZ");
                break;
            case 1:
                (void)engine.reset();
                break;
            case 2:
                (void)engine.disconnect();
                (void)engine.connect("ttyFUZZ", kBlockSizes[(param >> 2) % 5]);
                break;
            default:
                (void)engine.applyReadPacing(kBlockSizes[(param >> 2) % 5]);
                break;
            }
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1)
        return 0;
    if (data[0] & 0x80)
        Script(Reader{data + 1, size - 1});
    else
        OneChunk(data, size);
    (void)ChunkText(data, size);
    return 0;
}
