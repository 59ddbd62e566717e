/*
 * Turns the store's answers into flat FoundModule records and flags each one against all the
 * others. DiagnoseSearch first gathers the distinct MACs per IP, the distinct IPs per MAC and the
 * distinct block ids per IP–MAC pair, then reads each answer's flags from those sets, so repeats
 * of one answer never raise a flag by themselves. The sender and subnet checks use only the
 * answer's own fields and are skipped when the sender or netmask is zero. FlagNames and the subnet
 * helpers work on bytes alone.
 */
#include "protocol/search_diagnosis.h"

#include <algorithm>
#include <bit>
#include <map>
#include <set>
#include <utility>

#include "protocol/module_params.h"
#include "protocol/module_store.h"

namespace tolvane {

namespace {

// Our own local addresses, or empty when the answer's origin is unknown.
Ipv4Bytes OriginBytes(const std::string &text) {
    // An empty or unparsable text gives zero; for the netmask that switches the subnet check off.
    if (text.empty())
        return {};
    try {
        return TextToIp(text);
    } catch (const Failure &) {
        return {};
    }
}

} // namespace

std::vector<FoundModule> FoundModules(const ModuleStore &modules) {
    std::vector<FoundModule> found;
    found.reserve(modules.size());
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const ModuleParams &block = modules.block(i);
        FoundModule m;
        m.blockId = modules.blockId(i);
        // A sender left unknown stays zero, so no sender-mismatch is raised for it.
        if (const auto &sender = modules.sender(i))
            m.sender = sender->octets;
        m.ip = block.ip(offs::Ip);
        for (std::size_t k = 0; k < m.mac.size(); ++k)
            m.mac[k] = block.u8(offs::Mac + k);
        m.version = block.version();
        m.localAddress = OriginBytes(modules.origin(i).address);
        m.netmask = OriginBytes(modules.origin(i).netmask);
        found.push_back(m);
    }
    return found;
}

std::vector<std::array<std::uint8_t, 6>> MacsClaiming(const std::vector<FoundModule> &modules,
                                                      const Ipv4Bytes &ip) {
    std::vector<std::array<std::uint8_t, 6>> macs;
    // The linear search keeps the MACs in order of first arrival.
    for (const FoundModule &m : modules)
        if (m.ip == ip && std::find(macs.begin(), macs.end(), m.mac) == macs.end())
            macs.push_back(m.mac);
    return macs;
}

bool IsNetworkOrBroadcast(const Ipv4Bytes &ip, const Ipv4Bytes &local, const Ipv4Bytes &netmask) {
    bool network = true, broadcast = true;
    int hostBits = 0;
    for (std::size_t i = 0; i < ip.size(); ++i) {
        const auto host = static_cast<std::uint8_t>(~netmask[i]);
        hostBits += std::popcount(host);
        network = network && (ip[i] & host) == 0;
        broadcast = broadcast && (ip[i] & host) == host;
    }
    // The subnet test stops an address of another subnet whose host bits happen to be all zeros or
    // all ones from counting.
    return hostBits >= 2 && InSubnet(ip, local, netmask) && (network || broadcast);
}

bool InSubnet(const Ipv4Bytes &ip, const Ipv4Bytes &local, const Ipv4Bytes &netmask) {
    // Two addresses share the subnet when they agree on every bit the netmask sets; a zero netmask
    // makes every address match.
    for (std::size_t i = 0; i < ip.size(); ++i)
        if ((ip[i] & netmask[i]) != (local[i] & netmask[i]))
            return false;
    return true;
}

std::vector<SearchFlags> DiagnoseSearch(const std::vector<FoundModule> &modules) {
    // A module answering twice (from two local addresses, or a repeated datagram) is one
    // module: only a different MAC with the same IP, or the reverse, is a duplicate, and only
    // another block with the same IP and MAC a conflict. Counted by key, as a large network
    // answers with thousands of datagrams.
    using Mac = std::array<std::uint8_t, 6>;
    std::map<Ipv4Bytes, std::set<Mac>> macsByIp;
    std::map<Mac, std::set<Ipv4Bytes>> ipsByMac;
    std::map<std::pair<Ipv4Bytes, Mac>, std::set<std::size_t>> blocksByModule;
    // Example: two answers with the same IP, MAC and block id leave each set with one entry and
    // raise no flag; a second MAC on that IP makes macsByIp hold two, and both answers get
    // duplicate-ip.
    for (const FoundModule &m : modules) {
        macsByIp[m.ip].insert(m.mac);
        ipsByMac[m.mac].insert(m.ip);
        blocksByModule[{m.ip, m.mac}].insert(m.blockId);
    }
    std::vector<SearchFlags> flags(modules.size());
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const FoundModule &m = modules[i];
        // Every key was filled above, so these operator[] calls only look up.
        flags[i].duplicateIp = macsByIp[m.ip].size() > 1;
        flags[i].duplicateMac = ipsByMac[m.mac].size() > 1;
        flags[i].conflictingAnswers = blocksByModule[{m.ip, m.mac}].size() > 1;
        flags[i].senderMismatch = m.sender != Ipv4Bytes{} && m.sender != m.ip;
        const bool maskKnown = m.netmask != Ipv4Bytes{};
        flags[i].otherSubnet = maskKnown && !InSubnet(m.ip, m.localAddress, m.netmask);
    }
    return flags;
}

std::string FlagNames(const SearchFlags &flags, const std::string &separator) {
    std::string out;
    // Each name is added in the fixed order below, with the separator only between names.
    const auto add = [&](bool on, const char *name) {
        if (!on)
            return;
        if (!out.empty())
            out += separator;
        out += name;
    };
    add(flags.duplicateIp, "duplicate-ip");
    add(flags.duplicateMac, "duplicate-mac");
    add(flags.conflictingAnswers, "conflicting-answers");
    add(flags.senderMismatch, "sender-mismatch");
    add(flags.otherSubnet, "other-subnet");
    return out;
}

} // namespace tolvane
