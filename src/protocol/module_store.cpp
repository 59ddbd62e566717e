#include "protocol/module_store.h"

#include <utility>

namespace tolvane {

void ModuleStore::clear() {
    names_.clear();
    blocks_.clear();
    origins_.clear();
}

std::size_t ModuleStore::add(const ModuleParams &block, SearchOrigin origin) {
    names_.push_back(IpToText(block.ip(offs::Ip)));
    blocks_.push_back(block);
    origins_.push_back(std::move(origin));
    return names_.size() - 1;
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
    ++index_;
    return step;
}

} // namespace tolvane
