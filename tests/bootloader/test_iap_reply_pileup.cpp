// A bootloader held back (a loaded machine) while copies of an earlier reply keep arriving:
// the read-back saves the module's image or ends with an error, never a different image.
#include "engine_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

using namespace iaptest;

constexpr std::uint16_t kBlockSize = 512;
constexpr std::uint16_t kBlocks = 4; // 2 KB

// Block b holds bytes that differ from every other block's.
Bytes Flash() {
    Bytes flash(std::size_t{kBlocks} * kBlockSize);
    for (std::size_t i = 0; i < flash.size(); ++i)
        flash[i] = static_cast<std::uint8_t>(0x11 * (i / kBlockSize + 1) + i % 7);
    return flash;
}

struct Pileup {
    const char *name;
    bool echo;               // the reply's header echoes the request; otherwise AA 55 00 00 00 00
    std::int64_t holdFromMs; // requests sent from then on are answered only at holdUntilMs
    std::uint16_t copy;      // the block whose reply keeps coming again while held
};

// Scripted line: answers come 20 ms after their request, except those held; while held, a copy
// of one block's reply arrives every 150 ms. Timers fire as the engine sets them.
class PileupLine {
  public:
    static constexpr std::int64_t kHoldUntilMs = 30000;

    PileupLine(Harness &h, const Pileup &p) : h_(h), p_(p), flash_(Flash()) {}

    std::vector<Bytes> saved;
    std::vector<std::string> failed;

    void perform(const Actions &actions) {
        for (const Action &a : h_.Apply(actions)) {
            if (const auto *t = std::get_if<SetTimer>(&a))
                due_[t->timer == TimerId::Write ? 0 : 1] =
                    t->enabled ? now_ + t->intervalMs : kNever;
            if (const auto *f = std::get_if<SendFrame>(&a))
                answer(f->frame);
            if (const auto *s = std::get_if<SaveReadBack>(&a))
                saved.push_back(s->image);
            if (const auto *f = std::get_if<ReadBackFailed>(&a))
                failed.push_back(f->reason);
        }
    }

    // Until the read-back ends; false if it never does within 10 virtual minutes.
    bool run() {
        for (std::int64_t t = 100; t < kHoldUntilMs; t += 150)
            deliver(t, reply(p_.copy));
        for (int step = 0; step < 200000 && now_ < 10 * 60 * 1000; ++step) {
            if (!saved.empty() || !failed.empty())
                return true;
            std::int64_t next = std::min(due_[0], due_[1]);
            if (!inFlight_.empty())
                next = std::min(next, inFlight_.front().first);
            if (next == kNever)
                return false;
            now_ = next;
            h_.clockMs = now_;
            if (!inFlight_.empty() && inFlight_.front().first == now_) {
                const Bytes chunk = inFlight_.front().second;
                inFlight_.erase(inFlight_.begin());
                perform(h_.engine.onChunk(chunk, h_.Now()));
            } else {
                const int which = due_[0] <= due_[1] ? 0 : 1;
                const TimerId id = which == 0 ? TimerId::Write : TimerId::Read;
                due_[which] = now_ + h_.engine.timer(id).intervalMs;
                perform(h_.engine.tick(id, h_.Now()));
            }
        }
        return false;
    }

  private:
    static constexpr std::int64_t kNever = std::int64_t{1} << 60;

    Bytes reply(std::uint16_t block) const {
        std::uint8_t head[6] = {0xAA, 0x55, 0, 0, 0, 0};
        if (p_.echo) {
            const Bytes request = BlockRequest(block);
            std::copy_n(request.begin(), 6, head);
        }
        return BlockReply(head, flash_.data() + std::size_t{block} * kBlockSize, kBlockSize);
    }

    void answer(const Bytes &frame) {
        if (ParseReadModeRequest(frame.data(), frame.size())) {
            deliver(now_ + 20, ReadModeAck());
            return;
        }
        const auto block = ParseBlockRequest(frame.data(), frame.size());
        if (!block)
            return;
        if (now_ >= p_.holdFromMs && now_ < kHoldUntilMs) {
            heldAt_ = std::max(heldAt_, kHoldUntilMs) + 20; // one after the other
            deliver(heldAt_, reply(*block));
            return;
        }
        deliver(std::max(now_ + 20, heldAt_ + 20), reply(*block));
    }

    void deliver(std::int64_t at, Bytes chunk) {
        inFlight_.insert(
            std::upper_bound(inFlight_.begin(), inFlight_.end(), at,
                             [](std::int64_t t, const auto &c) { return t < c.first; }),
            {at, std::move(chunk)});
    }

    Harness &h_;
    Pileup p_;
    Bytes flash_;
    std::int64_t now_ = 0;
    std::int64_t heldAt_ = 0;
    std::int64_t due_[2] = {kNever, kNever};
    std::vector<std::pair<std::int64_t, Bytes>> inFlight_;
};

const Pileup kPileups[] = {
    // Blocks 0 and 1 came back with their own headers: the bootloader echoes, and copies of
    // block 1's reply are late ones, however std::int64_t they keep coming.
    {"EchoedCopiesOfBlock1WhileBlock2IsHeld", true, 60, 1},
    // Only block 0 came back yet: its copies alone cannot tell an echo from a fixed header.
    {"EchoedCopiesOfBlock0WhileBlock1IsHeld", true, 40, 0},
    {"FixedHeaderCopiesOfBlock1WhileBlock2IsHeld", false, 60, 1},
};

class ReplyPileup : public testing::TestWithParam<std::tuple<Pileup, bool>> {};

TEST_P(ReplyPileup, SavesTheModulesImageOrNothing) {
    const auto &[pileup, fast] = GetParam();
    Harness h(EngineOptions{fast});
    h.answers = {"k7m2p9"};
    PileupLine line(h, pileup);
    line.perform(h.engine.connect("COM3", kBlockSize));
    line.perform(h.Read(0x08005000, kBlockSize, 2));
    ASSERT_TRUE(line.run()) << "the read-back never ended";
    for (const Bytes &image : line.saved)
        EXPECT_EQ(image, Flash()) << "a wrong image saved";
    if (!line.failed.empty()) {
        // The error names the block it could not settle.
        EXPECT_NE(line.failed.front().find(" 块 (块尺寸 512 字节)"), std::string::npos)
            << line.failed.front();
    }
    // A bootloader known to echo loses nothing to the copies: its image comes back.
    if (pileup.echo && pileup.copy > 0) {
        EXPECT_EQ(line.saved.size(), 1u) << (line.failed.empty() ? "" : line.failed.front());
    }
}

INSTANTIATE_TEST_SUITE_P(Iap, ReplyPileup,
                         testing::Combine(testing::ValuesIn(kPileups), testing::Bool()),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_Fast" : "_Paced");
                         });

} // namespace
