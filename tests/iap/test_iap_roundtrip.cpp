// A whole write and read-back through a small bootloader model on a lossy line, in virtual
// time: every image must come back exactly, whatever the line drops, damages, splits or
// repeats.
#include "engine_harness.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace iaptest;

// Each field is a percentage from 0 to 100, drawn on its own for every reply, so 0 never fires and
// 100 always does.
struct LineFaults {
    int dropPercent = 0;
    int corruptPercent = 0;
    int duplicatePercent = 0;
    int splitPercent = 0;
};

// Answers the tool's frames like a bootloader, keeping the written image.
class BootloaderModel {
  public:
    // Erased 64 KiB. A block lands at its block number times the block size from the start of this
    // buffer; the start address from the write-mode request is only recorded, never used as an
    // offset.
    Bytes flash = Bytes(64 * 1024, 0xFF);
    // Zero until a read-mode request sets it; block replies use it to find and size the block they
    // return.
    std::uint16_t readBlockSize = 0;
    std::uint32_t startAddress = 0;

    // Tries the parsers in this order and returns each reply as a separate element, so the line
    // can drop, damage or delay each one on its own. A frame no parser accepts gets no reply, and
    // the tool must recover on its own timers.
    std::vector<Bytes> answer(const Bytes &f) {
        if (const auto w = ParseWriteModeRequest(f.data(), f.size())) {
            startAddress = w->startAddress;
            return {WriteModeAck()};
        }
        if (const auto r = ParseReadModeRequest(f.data(), f.size())) {
            readBlockSize = r->blockSize;
            // The text line and the acknowledgement travel as two transmissions, so the engine may
            // see text first, may see only one of them, or may see a split of either.
            return {Bytes{'R', 'e', 'a', 'd', '\r', '\n'}, ReadModeAck()};
        }
        if (const auto b = ParseBlockFrame(f.data(), f.size())) {
            std::copy(b->data, b->data + b->blockSize,
                      flash.begin() + std::size_t{b->blockNumber} * b->blockSize);
            // A block is stored before it is acknowledged, so a resent block simply overwrites the
            // same bytes with the same data.
            return {Bytes{'.'}, BlockAck(b->blockNumber)};
        }
        // Returns block n of the current read size, built from the request frame and the stored
        // bytes; a block request before any read-mode request uses a size of zero.
        if (const auto n = ParseBlockRequest(f.data(), f.size()))
            return {BlockReply(f.data(), flash.data() + std::size_t{*n} * readBlockSize,
                               readBlockSize)};
        return {};
    }
};

// Runs in virtual time with two engine timers and a queue of chunks in flight. Time jumps straight
// to the earliest of these events, so a run costs no real time. The seed fixes every fault draw,
// which makes a failing seed reproducible.
class VirtualLine {
  public:
    VirtualLine(Harness &h, LineFaults faults, unsigned seed)
        : h_(h), faults_(faults), rng_(seed) {}

    BootloaderModel bootloader;
    std::vector<Bytes> saved;
    // Counts each chunk handed to the engine, whether halves, duplicates or damaged copies.
    int chunksDelivered = 0;

    // The harness sees each batch before it is interpreted. Frames are answered at once, and their
    // replies are then scheduled through the faulty line, so an answer always reaches the engine
    // later than the frame that asked for it.
    void perform(const Actions &actions) {
        h_.Apply(actions);
        for (const Action &a : actions) {
            // Slot 0 is the write timer and slot 1 the read timer. Disabling a timer parks its
            // slot at kNever; enabling one schedules it one interval from now.
            if (const auto *t = std::get_if<SetTimer>(&a))
                due_[t->timer == TimerId::Write ? 0 : 1] =
                    t->enabled ? now_ + t->intervalMs : kNever;
            if (const auto *f = std::get_if<SendFrame>(&a))
                for (const Bytes &reply : bootloader.answer(f->frame))
                    transmit(reply);
            if (const auto *s = std::get_if<SaveReadBack>(&a))
                saved.push_back(s->image);
        }
    }

    // Runs until `done`, until nothing is left to happen, or to the step bound; true when done.
    template <typename Done> bool runUntil(Done done) {
        for (int step = 0; step < 200000; ++step) {
            if (done())
                return true;
            // The front of the in-flight queue is always its earliest entry, because deliverLater
            // hands out strictly increasing times.
            long next = std::min(due_[0], due_[1]);
            if (!inFlight_.empty())
                next = std::min(next, inFlight_.front().first);
            // Nothing is scheduled, and nothing can ever happen again, for example when a lost
            // request leaves the engine waiting with no timer. The caller must act before running
            // again.
            if (next == kNever)
                return false;
            now_ = next;
            h_.clockMs = now_;
            // When a chunk and a timer fall due at the same moment, the chunk goes first; the
            // timer fires on the next step at the same time.
            if (!inFlight_.empty() && inFlight_.front().first == now_) {
                const Bytes chunk = inFlight_.front().second;
                inFlight_.erase(inFlight_.begin());
                ++chunksDelivered;
                perform(h_.engine.onChunk(chunk));
            } else {
                // On a tie between the two timers, the write timer fires first.
                const int which = due_[0] <= due_[1] ? 0 : 1;
                const TimerId id = which == 0 ? TimerId::Write : TimerId::Read;
                // Rescheduled before the tick, so that any SetTimer in the tick's own actions,
                // applied inside perform, overrides this default.
                due_[which] = now_ + h_.engine.timer(id).intervalMs;
                perform(h_.engine.tick(id));
            }
        }
        return false;
    }

  private:
    // Far beyond any time a run can reach, so std::min returns it only when nothing at all is
    // scheduled.
    static constexpr long kNever = 1L << 60;

    // Draws 0..99, so a value of 10 fires on 10 of the 100 possible draws. Every call consumes a
    // draw, so reordering the calls below changes the fault pattern of each seed.
    bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng_) < percent; }

    void deliverLater(Bytes chunk, long after) {
        // Example: with now at 100, after at 20 and the last delivery at 130, the chunk goes at
        // 131, not 120. Later replies never overtake earlier ones.
        const long at = std::max(now_ + after, lastDelivery_ + 1); // chunks keep their order
        lastDelivery_ = at;
        inFlight_.emplace_back(at, std::move(chunk));
    }

    void transmit(Bytes reply) {
        if (chance(faults_.dropPercent))
            return;
        // Flips one bit of the middle byte. This happens before the split and duplicate draws, so
        // both halves or both copies carry the same damage.
        if (chance(faults_.corruptPercent))
            reply[reply.size() / 2] ^= 0x40;
        // 20 ms plus 1 ms for every whole 12 bytes. A 13-byte reply takes 21 ms; a 1030-byte reply
        // takes 20 + 85 = 105 ms.
        const long latency = 20 + static_cast<long>(reply.size() / 12);
        // Replies of one or two bytes are never split. The second half arrives 150 ms after the
        // first, long enough for the engine to see a partial frame on its own.
        if (reply.size() > 2 && chance(faults_.splitPercent)) {
            const std::size_t half = reply.size() / 2;
            deliverLater(Bytes(reply.begin(), reply.begin() + half), latency);
            deliverLater(Bytes(reply.begin() + half, reply.end()), latency + 150);
            return;
        }
        // Only whole replies can be duplicated; a split reply has already returned.
        deliverLater(reply, latency);
        if (chance(faults_.duplicatePercent))
            deliverLater(reply, latency + 250); // a late second answer, after the next request
    }

    Harness &h_;
    LineFaults faults_;
    std::mt19937 rng_;
    long now_ = 0;
    long lastDelivery_ = 0;
    long due_[2] = {kNever, kNever};
    std::vector<std::pair<long, Bytes>> inFlight_;
};

struct RoundTripCase {
    const char *name;
    bool fast;
    std::uint16_t blockSize;
    LineFaults faults;
};

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, ReadBackEqualsThePaddedImage) {
    const RoundTripCase &c = GetParam();
    // Three seeds per case give three different images and three different fault patterns.
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Harness h(EngineOptions{c.fast});
        Bytes image(10000);
        // Byte i is (i * 31 + seed) mod 256, so neighbouring blocks differ and a block stored at
        // the wrong place shows up in the comparison.
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<std::uint8_t>(i * 31 + seed);
        h.files["fw.bin"] = image;
        // The single scripted answer; the check at the end requires the engine to ask exactly once
        // across all retries of the write and the read.
        h.answers = {"k7m2p9"};
        VirtualLine line(h, c.faults, seed);

        line.perform(h.engine.connect("COM3", c.blockSize));
        line.perform(h.engine.writeApp("fw.bin", 0x08005000, c.blockSize));
        // A lost mode request or acknowledgement leaves nothing to happen: press the button
        // again, as a user would.
        for (int attempt = 0; attempt < 20 && !h.engine.writeFinished(); ++attempt) {
            // Only restarts when the write never left its first state; a write already under way
            // is just run further.
            if (h.engine.writeRecord().status == WriteStatus::BeforeWrite)
                line.perform(h.engine.writeApp("fw.bin", 0x08005000, c.blockSize));
            line.runUntil([&] { return h.engine.writeFinished(); });
        }
        ASSERT_TRUE(h.engine.writeFinished());

        Bytes padded = image;
        // 10240 bytes is a whole number of blocks for every block size used here: 160 of 64, 80 of
        // 128, 20 of 512 and 10 of 1024. The last partial block of the 10000-byte image is
        // expected to read back as 0xFF.
        padded.resize(10240, 0xFF);
        EXPECT_EQ(Bytes(line.bootloader.flash.begin(), line.bootloader.flash.begin() + 10240),
                  padded);

        for (int attempt = 0; attempt < 20 && line.saved.empty(); ++attempt) {
            if (h.engine.readRecord().status == ReadStatus::BeforeRead)
                line.perform(h.engine.read(0x08005000, c.blockSize, 10));
            line.runUntil([&] { return !line.saved.empty(); });
        }
        // Exactly one saved image: duplicates and late replies must never make the engine save
        // twice.
        ASSERT_EQ(line.saved.size(), 1u);
        EXPECT_EQ(line.saved[0], padded);
        if (getenv("DBG") && line.saved[0] != padded) { for (auto &l : h.log.lines()) if (l.find('*')==std::string::npos || l.size() < 20) printf("%s\n", l.c_str()); for (size_t i=0;i<padded.size();i+=c.blockSize) if (!std::equal(padded.begin()+i, padded.begin()+i+c.blockSize, line.saved[0].begin()+i)) printf("bad block %zu\n", i/c.blockSize); }
        EXPECT_EQ(h.prompts, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Iap, RoundTrip,
    testing::Values(RoundTripCase{"PacedClean512", false, 512, {}},
                    RoundTripCase{"FastClean1024", true, 1024, {}},
                    RoundTripCase{"PacedLossy64", false, 64, {10, 10, 10, 5}},
                    RoundTripCase{"PacedLossy512", false, 512, {10, 10, 10, 5}},
                    RoundTripCase{"FastLossy128", true, 128, {10, 10, 10, 5}},
                    RoundTripCase{"FastLossy1024", true, 1024, {10, 10, 10, 5}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
