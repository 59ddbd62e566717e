/*
 * Keeps each search answer in five parallel vectors that share one index, so the name, block,
 * origin, sender and block id of answer i line up; add, retain and clear change all five together.
 * Block ids come from a map keyed by the block with the asker's address blanked. retain leaves
 * that map alone, so ids stay stable until clear. SearchSteps hands out one local address per call
 * to next and then reports the end.
 */
#include "protocol/module_store.h"

#include <utility>

namespace tolvane {

namespace {

// The block as compared between answers: without the address of the tool that asked, which the
// module writes into its configuration socket's remote IP.
ModuleParams WithoutAsker(ModuleParams block) {
    // With no known layout the asker's place is unknown, so the whole block is compared as it
    // arrived.
    if (const auto layout = LayoutForVersion(block.version()))
        block.setIp(offs::socket(PlacesOf(*layout).configSocket) + offs::SockRemoteIp, {});
    return block;
}

} // namespace

void ModuleStore::clear() {
    names_.clear();
    blocks_.clear();
    origins_.clear();
    senders_.clear();
    blockIds_.clear();
    idOfBlock_.clear();
}

std::size_t ModuleStore::add(const ModuleParams &block, SearchOrigin origin,
                             std::optional<Ipv4Address> sender) {
    names_.push_back(IpToText(block.ip(offs::Ip)));
    blocks_.push_back(block);
    origins_.push_back(std::move(origin));
    senders_.push_back(sender);
    blockIds_.push_back(
        idOfBlock_.emplace(WithoutAsker(block).bytes, idOfBlock_.size()).first->second);
    return names_.size() - 1;
}

void ModuleStore::retain(const std::vector<bool> &keep) {
    std::size_t to = 0;
    // Compacts in place and keeps order; keep.at throws when keep is shorter than the list.
    for (std::size_t from = 0; from < names_.size(); ++from) {
        if (!keep.at(from))
            continue;
        if (to != from) {
            names_[to] = std::move(names_[from]);
            blocks_[to] = blocks_[from];
            origins_[to] = std::move(origins_[from]);
            senders_[to] = senders_[from];
            blockIds_[to] = blockIds_[from];
        }
        ++to;
    }
    names_.resize(to);
    blocks_.resize(to);
    origins_.resize(to);
    senders_.resize(to);
    blockIds_.resize(to);
}

int ModuleStore::find(const Ipv4Address &address) const {
    for (std::size_t i = 0; i < blocks_.size(); ++i)
        if (blocks_[i].ip(offs::Ip) == address.octets)
            return static_cast<int>(i);
    return -1;
}

void SearchSteps::start(std::vector<std::string> localAddresses) {
    addresses_ = std::move(localAddresses);
    index_ = 0;
}

SearchSteps::Step SearchSteps::next() {
    Step step;
    if (index_ < addresses_.size())
        step.address = addresses_[index_];
    else
        step.finished = true;
    // Counting on past the end keeps every later call finished: with addresses A and B, calls
    // return A, B, then finished each time.
    ++index_;
    return step;
}

} // namespace tolvane
