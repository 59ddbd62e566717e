/*
 * Runs a read-back in passes: each pass stores one read per planned block, and endPass settles
 * blocks on agreeing reads or plans the unsettled ones again. Call order: start, then store per
 * plan() position, then endPass; repeat store and endPass while it returns Again.
 */
#include "bootloader/read_back_check.h"

#include <algorithm>

namespace tolvane::iap {

void ReadBackCheck::start(std::uint16_t totalBlocks, std::uint16_t blockSize) {
    blockSize_ = blockSize;
    pass_ = 0;
    ambiguous_ = false;
    plan_.resize(totalBlocks);
    for (std::uint16_t b = 0; b < totalBlocks; ++b)
        plan_[b] = b;
    reads_.assign(totalBlocks, {});
    settled_.assign(totalBlocks, std::nullopt);
    firstUnsettled_ = 0;
}

void ReadBackCheck::store(std::size_t position, const std::uint8_t *data) {
    std::vector<Read> &reads = reads_[plan_[position]];
    // A repeat within one pass replaces that pass's read.
    if (reads.size() > static_cast<std::size_t>(pass_))
        reads.resize(static_cast<std::size_t>(pass_));
    reads.push_back({Bytes(data, data + blockSize_), forward()});
}

void ReadBackCheck::doubt(std::uint16_t block) {
    if (block < reads_.size() && !reads_[block].empty())
        reads_[block].back().doubtful = true;
    ambiguous_ = true;
}

const std::uint8_t *ReadBackCheck::lastRead(std::uint16_t block) const {
    if (block >= reads_.size() || reads_[block].empty())
        return nullptr;
    return reads_[block].back().data.data();
}

ReadBackCheck::Outcome ReadBackCheck::endPass() {
    // A first pass with nothing ambiguous is taken as it is: every block settles on its only read.
    if (pass_ == 0 && !ambiguous_) {
        for (std::size_t b = 0; b < reads_.size(); ++b)
            settled_[b] = 0;
        return Outcome::Done;
    }
    std::vector<std::uint16_t> unsettled;
    if (pass_ > 0) {
        for (std::uint16_t b : plan_) {
            const std::vector<Read> &reads = reads_[b];
            // A block settles on the first pair of reads from opposite directions with equal data
            // and no doubt on either; the earlier read's index is kept. Blocks settled in earlier
            // passes are no longer in plan_.
            for (std::size_t i = 0; i < reads.size() && !settled_[b]; ++i)
                for (std::size_t j = i + 1; j < reads.size() && !settled_[b]; ++j)
                    if (!reads[i].doubtful && !reads[j].doubtful &&
                        reads[i].forward != reads[j].forward && reads[i].data == reads[j].data)
                        settled_[b] = i;
            if (!settled_[b])
                unsettled.push_back(b);
        }
    } else {
        unsettled = plan_;
    }
    if (unsettled.empty())
        return Outcome::Done;
    std::sort(unsettled.begin(), unsettled.end());
    // With kMaxPasses at 4, pass 3 is the last; anything still unsettled fails, and after the sort
    // the lowest such block is reported.
    if (pass_ + 1 >= kMaxPasses) {
        firstUnsettled_ = unsettled.front();
        return Outcome::Failed;
    }
    ++pass_;
    ambiguous_ = false;
    // Odd passes run backward: after an ambiguous pass 0 over blocks 0-3, the next plan is 3, 2,
    // 1, 0.
    if (!forward())
        std::reverse(unsettled.begin(), unsettled.end());
    plan_ = std::move(unsettled);
    return Outcome::Again;
}

Bytes ReadBackCheck::image() const {
    Bytes image;
    image.reserve(reads_.size() * blockSize_);
    for (std::size_t b = 0; b < reads_.size(); ++b) {
        const Bytes &data = reads_[b][settled_[b].value_or(0)].data;
        image.insert(image.end(), data.begin(), data.end());
    }
    return image;
}

} // namespace tolvane::iap
