#pragma once
// Modules found by a search: their names in arrival order and a private copy of each block.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "protocol/ipv4_text.h"
#include "protocol/module_params.h"

namespace tolvane {

// The local address whose search brought an answer, and that address's netmask (both empty
// when unknown).
struct SearchOrigin {
    std::string address;
    std::string netmask;
};

class ModuleStore {
  public:
    void clear();
    // Appends the answer; a module that answers twice is listed twice. Returns its index.
    // `sender` is the address the datagram came from, when known.
    std::size_t add(const ModuleParams &block, SearchOrigin origin = {},
                    std::optional<Ipv4Address> sender = std::nullopt);
    std::size_t size() const { return names_.size(); }
    const std::string &name(std::size_t i) const { return names_.at(i); }
    const ModuleParams &block(std::size_t i) const { return blocks_.at(i); }
    const SearchOrigin &origin(std::size_t i) const { return origins_.at(i); }
    const std::optional<Ipv4Address> &sender(std::size_t i) const { return senders_.at(i); }
    // Answers with the same id carry the same block, apart from the address of the tool that
    // asked (a module names the asker in its configuration socket, so the answers to searches
    // from two local addresses differ there and nowhere else). Kept as answers arrive: the
    // window labels its list at every answer.
    std::size_t blockId(std::size_t i) const { return blockIds_.at(i); }
    // Keeps only the answers whose entry in `keep` is true (one entry per answer), in order.
    void retain(const std::vector<bool> &keep);
    // Index of the first module whose block holds this address, or -1.
    int find(const Ipv4Address &address) const;

  private:
    std::vector<std::string> names_;
    std::vector<ModuleParams> blocks_;
    std::vector<SearchOrigin> origins_;
    std::vector<std::optional<Ipv4Address>> senders_;
    std::vector<std::size_t> blockIds_;
    std::map<std::array<std::uint8_t, kModuleParamsSize>, std::size_t> idOfBlock_;
};

// Steps of one search: one local address per tick, then the end.
class SearchSteps {
  public:
    struct Step {
        bool finished = false;
        std::string address; // the address to search from when not finished
    };
    void start(std::vector<std::string> localAddresses);
    Step next();
    const std::vector<std::string> &addresses() const { return addresses_; }

  private:
    std::vector<std::string> addresses_;
    std::size_t index_ = 0;
};

} // namespace tolvane
