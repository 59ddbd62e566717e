#pragma once
// Whether a read-back can be trusted, and what to read again when it cannot.
//
// A bootloader whose block replies carry no block number (a fixed header instead of the
// request's) answers in a way that a late copy of an earlier reply cannot be told from the
// answer awaited: it is stored in its place, and on a fast pace every block after it moves up
// by one. When something ambiguous happened during a read-back (a request sent more than once,
// a reply with nothing asked or during a quiet time), its blocks are read again and compared
// before anything is saved. The passes alternate in direction: a late copy shifts a forward
// pass's blocks one way and a backward pass's the other, so two passes of different direction
// agree on a block only when both hold what the flash holds. A block is settled by such a
// pair of reads that nothing threw doubt on; blocks still unsettled after kMaxPasses end the
// read-back with an error.
#include "bootloader/iap_frames.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tolvane::iap {

class ReadBackCheck {
  public:
    static constexpr int kMaxPasses = 4; // the read-back and three more

    enum class Outcome {
        Done,  // image() is what the flash holds
        Again, // the next pass is planned: request plan() in order
        Failed // firstUnsettled() kept differing
    };

    // A new read-back of `totalBlocks` blocks of `blockSize` bytes: pass 0, blocks in order.
    void start(std::uint16_t totalBlocks, std::uint16_t blockSize);
    // Something happened that could put a late reply in a block's place.
    void noteAmbiguity() { ambiguous_ = true; }
    bool ambiguous() const { return ambiguous_; }

    int pass() const { return pass_; }
    // The blocks of this pass, in the order they are asked for.
    const std::vector<std::uint16_t> &plan() const { return plan_; }
    // The block at `position` of this pass was read.
    void store(std::size_t position, const std::uint8_t *data);
    // The last read of `block` may be a late copy (a reply nobody asked for came right behind
    // it): it settles nothing, and the block is read again.
    void doubt(std::uint16_t block);
    // Data of the last read of a block (for telling a late answer apart); empty before one.
    const std::uint8_t *lastRead(std::uint16_t block) const;

    // At the end of a pass: whether the image is settled, another pass is planned, or the
    // read-back failed.
    Outcome endPass();
    // The read image (Done).
    Bytes image() const;
    // The first block no two passes agreed on (Failed).
    std::uint16_t firstUnsettled() const { return firstUnsettled_; }

  private:
    struct Read {
        Bytes data;
        bool forward = true;
        bool doubtful = false;
    };
    bool forward() const { return pass_ % 2 == 0; }

    std::uint16_t blockSize_ = 0;
    int pass_ = 0;
    bool ambiguous_ = false;
    std::vector<std::uint16_t> plan_;
    std::vector<std::vector<Read>> reads_;            // per block, every read in pass order
    std::vector<std::optional<std::size_t>> settled_; // per block: the read agreed on
    std::uint16_t firstUnsettled_ = 0;
};

} // namespace tolvane::iap
