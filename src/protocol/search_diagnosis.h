#pragma once
// What a search's answers say about the network: modules that claim one IP or one MAC, answers
// that disagree about one module or come from another address than the one they state (a
// forged answer looks like that), and modules outside the subnet of the local address whose
// search found them (a unicast write sent there may not reach them).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

using Ipv4Bytes = std::array<std::uint8_t, 4>;

// One answer as the diagnosis needs it.
struct FoundModule {
    Ipv4Bytes ip{};
    std::array<std::uint8_t, 6> mac{};
    std::uint16_t version = 0;
    // The local address whose search brought the answer, and its netmask; a zero netmask
    // means the subnet is unknown (no subnet check then).
    Ipv4Bytes localAddress{};
    Ipv4Bytes netmask{};
    // The address the answer came from; zero when unknown (no sender check then).
    Ipv4Bytes sender{};
    // Answers with the same id carry the same block, apart from the asker's address
    // (ModuleStore::blockId).
    std::size_t blockId = 0;
};

struct SearchFlags {
    bool duplicateIp = false;
    bool duplicateMac = false;
    // Another answer with the same IP and MAC carries another block: two answers cannot both
    // be the module's.
    bool conflictingAnswers = false;
    // The answer came from another address than the IP its block states.
    bool senderMismatch = false;
    bool otherSubnet = false;
    bool any() const {
        return duplicateIp || duplicateMac || conflictingAnswers || senderMismatch || otherSubnet;
    }
};

class ModuleStore;

// The store's answers as the diagnosis needs them, in the store's order.
std::vector<FoundModule> FoundModules(const ModuleStore &modules);

// The different MACs among the answers that claim `ip`, in order of arrival. More than one
// means the address is not one module's: a command sent there may reach another one.
std::vector<std::array<std::uint8_t, 6>> MacsClaiming(const std::vector<FoundModule> &modules,
                                                      const Ipv4Bytes &ip);

// Whether ip is the network or the broadcast address of the subnet of (local, netmask); a
// subnet of 31 or 32 bits has neither.
bool IsNetworkOrBroadcast(const Ipv4Bytes &ip, const Ipv4Bytes &local, const Ipv4Bytes &netmask);

// The flags of every module, in the order given.
std::vector<SearchFlags> DiagnoseSearch(const std::vector<FoundModule> &modules);

// Whether ip lies in the subnet of (local, netmask).
bool InSubnet(const Ipv4Bytes &ip, const Ipv4Bytes &local, const Ipv4Bytes &netmask);

// The flags' names as the outputs print them, e.g. "duplicate-ip,other-subnet"; empty for none.
// In this order: duplicate-ip, duplicate-mac, conflicting-answers, sender-mismatch,
// other-subnet.
std::string FlagNames(const SearchFlags &flags, const std::string &separator);

} // namespace tolvane
