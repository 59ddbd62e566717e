#pragma once
// Which answers of one search speak for a module. Anyone on the network can answer a search
// with a copy of a module's block, edited, before the module does; a command built from such
// an answer would send the forger's values to the real module. So the answers that state one
// IP must agree (a repeat of the same block is fine) and come from that very address, unless
// the user, having looked, names the senders to believe.
#include <optional>
#include <vector>

#include "protocol/search_diagnosis.h"

namespace tolvane {

// One entry per answer: whether it counts once the user has named `senders`. An answer counts
// when it comes from a named sender, or when no named sender answered for its IP or its MAC.
std::vector<bool> AnswersThatCount(const std::vector<FoundModule> &found,
                                   const std::vector<Ipv4Bytes> &senders);

// Why the answers that state `ip` cannot be believed.
struct AnswerDoubt {
    std::vector<Ipv4Bytes> senders;        // every sender of such an answer, once, as they came
    std::vector<Ipv4Bytes> foreignSenders; // those other than `ip` that the user did not name
    bool differingBlocks = false;          // the answers carry more than one block
};

// Nothing when the answers that state `ip` carry one block, each from `ip` itself or from one
// of the named `senders` (an answer whose sender is unknown is taken as from `ip`).
std::optional<AnswerDoubt> DoubtAbout(const std::vector<FoundModule> &found, const Ipv4Bytes &ip,
                                      const std::vector<Ipv4Bytes> &senders);

} // namespace tolvane
