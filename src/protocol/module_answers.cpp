/*
 * Decides which search answers to believe for a module. AnswersThatCount marks each answer, given
 * the senders the user named. DoubtAbout gathers, for one IP, the distinct senders and whether the
 * blocks differ, and returns nothing when the answers agree and come from that IP or from a named
 * sender.
 */
#include "protocol/module_answers.h"

#include <algorithm>
#include <set>

namespace tolvane {

namespace {

bool Named(const std::vector<Ipv4Bytes> &senders, const Ipv4Bytes &sender) {
    return std::find(senders.begin(), senders.end(), sender) != senders.end();
}

} // namespace

std::vector<bool> AnswersThatCount(const std::vector<FoundModule> &found,
                                   const std::vector<Ipv4Bytes> &senders) {
    // The first pass marks every IP and MAC stated by an answer from a named sender; the second
    // drops other answers that claim either of them. For example, if named sender S answers for IP
    // A, an answer from T stating A no longer counts, while T's answer for an unrelated IP and MAC
    // still does. With no senders named, every answer counts.
    std::set<Ipv4Bytes> vouchedIps;
    std::set<std::array<std::uint8_t, 6>> vouchedMacs;
    for (const FoundModule &m : found)
        if (Named(senders, m.sender)) {
            vouchedIps.insert(m.ip);
            vouchedMacs.insert(m.mac);
        }
    std::vector<bool> counts(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        const FoundModule &m = found[i];
        counts[i] = Named(senders, m.sender) ||
                    (!vouchedIps.contains(m.ip) && !vouchedMacs.contains(m.mac));
    }
    return counts;
}

std::optional<AnswerDoubt> DoubtAbout(const std::vector<FoundModule> &found, const Ipv4Bytes &ip,
                                      const std::vector<Ipv4Bytes> &senders) {
    AnswerDoubt doubt;
    std::set<std::size_t> blocks;
    for (const FoundModule &m : found) {
        if (m.ip != ip)
            continue;
        blocks.insert(m.blockId);
        // An all-zero sender means an unknown one and is replaced by ip, so it never becomes
        // foreign.
        const Ipv4Bytes sender = m.sender == Ipv4Bytes{} ? ip : m.sender;
        if (std::find(doubt.senders.begin(), doubt.senders.end(), sender) != doubt.senders.end())
            continue;
        doubt.senders.push_back(sender);
        if (sender != ip && !Named(senders, sender))
            doubt.foreignSenders.push_back(sender);
    }
    // Doubt needs more than one distinct blockId or a foreign sender. When no answer states ip,
    // both are empty and nothing is returned.
    doubt.differingBlocks = blocks.size() > 1;
    if (!doubt.differingBlocks && doubt.foreignSenders.empty())
        return std::nullopt;
    return doubt;
}

} // namespace tolvane
