#include "link/search_diagnosis.h"

namespace tolvane {

bool InSubnet(const Ipv4Bytes &ip, const Ipv4Bytes &local, const Ipv4Bytes &netmask) {
    for (std::size_t i = 0; i < ip.size(); ++i)
        if ((ip[i] & netmask[i]) != (local[i] & netmask[i]))
            return false;
    return true;
}

std::vector<SearchFlags> DiagnoseSearch(const std::vector<FoundModule> &modules) {
    std::vector<SearchFlags> flags(modules.size());
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const FoundModule &m = modules[i];
        // A module answering twice (from two local addresses, or a repeated datagram) is one
        // module: only a different MAC with the same IP, or the reverse, is a duplicate.
        for (std::size_t k = 0; k < modules.size(); ++k) {
            if (k == i)
                continue;
            const FoundModule &other = modules[k];
            if (other.ip == m.ip && other.mac != m.mac)
                flags[i].duplicateIp = true;
            if (other.mac == m.mac && other.ip != m.ip)
                flags[i].duplicateMac = true;
        }
        const bool maskKnown = m.netmask != Ipv4Bytes{};
        flags[i].otherSubnet = maskKnown && !InSubnet(m.ip, m.localAddress, m.netmask);
    }
    return flags;
}

std::string FlagNames(const SearchFlags &flags, const std::string &separator) {
    std::string out;
    const auto add = [&](bool on, const char *name) {
        if (!on)
            return;
        if (!out.empty())
            out += separator;
        out += name;
    };
    add(flags.duplicateIp, "duplicate-ip");
    add(flags.duplicateMac, "duplicate-mac");
    add(flags.otherSubnet, "other-subnet");
    return out;
}

} // namespace tolvane
