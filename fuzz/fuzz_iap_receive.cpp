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
#include <variant>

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
    (void)ClassifyChunk(state, data + 5, size - 5);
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

// Answers the engine's questions as a driver does, at once and before the rest of the list:
// every port opens, and the password prompt is answered right or cancelled.
struct Driver {
    IapEngine &engine;
    bool answerPrompt = true;
    std::int64_t clockMs = 0; // moves only with the script, so a run repeats

    Micros now() const { return Micros{clockMs * 1000}; }
    void run(const Actions &actions, int depth = 0) {
        if (depth > 8)
            return;
        for (const Action &a : actions) {
            if (std::holds_alternative<OpenPort>(a))
                run(engine.portOpened(true), depth + 1);
            else if (std::holds_alternative<AskPassword>(a))
                run(engine.passwordEntered(answerPrompt, now()), depth + 1);
        }
    }
};

ImageFile Image(const char *name, std::size_t size) {
    return ImageFile{name, Bytes(size, 0xA5), {}};
}

void Script(Reader in) {
    std::size_t imageSize = 1024;
    const std::uint8_t options = in.byte();
    IapEngine engine(EngineOptions{(options & 0x01) != 0});
    Driver d{engine};
    d.run(engine.connect("ttyFUZZ", kBlockSizes[(options >> 1) % 5]));

    for (std::size_t step = 0; step < kMaxSteps && in.more(); ++step) {
        const std::uint8_t op = in.byte();
        const std::uint8_t param = op >> 4;
        const bool fixCrc = (op & 0x08) != 0;
        switch (op & 0x07) {
        case 0:
            imageSize = 1 + in.byte() * 64 + (param & 0x07) * 16384;
            d.run(engine.writeApp(Image("image.bin", imageSize), kDefaultStartAddress,
                                  kBlockSizes[param % 5]));
            break;
        case 1:
            d.answerPrompt = (param & 0x08) == 0;
            d.run(engine.read(kDefaultStartAddress, kBlockSizes[param % 5], in.byte(), true));
            break;
        case 2:
            d.clockMs += 50 * (param + 1);
            d.run(engine.tick(TimerId::Write, d.now()));
            break;
        case 3:
            d.clockMs += 50 * (param + 1);
            d.run(engine.tick(TimerId::Read, d.now()));
            break;
        case 4:
            d.run(engine.onChunk(Chunk(in, fixCrc), d.now()));
            break;
        case 5: {
            const Bytes chunk = Chunk(in, fixCrc);
            (void)FindReply(engine.receiverState(), chunk.data(), chunk.size());
            (void)ClassifyChunk(engine.receiverState(), chunk.data(), chunk.size());
            break;
        }
        case 6:
            imageSize = 1 + in.byte() * 128;
            d.run(engine.writeBootloader("ttyFUZZ", Image("boot.bin", imageSize),
                                         kDefaultStartAddress));
            break;
        case 7:
            switch (param & 0x03) {
            case 0:
                d.run(engine.restart("ttyFUZZ"));
                break;
            case 1:
                d.run(engine.reset());
                break;
            case 2:
                d.run(engine.disconnect());
                d.run(engine.connect("ttyFUZZ", kBlockSizes[(param >> 2) % 5]));
                break;
            default:
                d.run(engine.applyReadPacing(kBlockSizes[(param >> 2) % 5]));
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
