#pragma once
// Which search answers a command believes: the senders named with --sender, and the refusal of
// a module whose answers disagree or come from another address (protocol/module_answers.h).
#include <QString>
#include <optional>
#include <vector>

#include "platform/device_session.h"
#include "protocol/search_diagnosis.h"

namespace tolvane::cli {

// Drops the answers that a named sender's answers overrule. Throws a Failure (InvalidInput)
// for a named sender that sent no answer at all: a mistyped address must not go unnoticed.
void BelieveNamedSenders(DeviceSession &session, const std::vector<Ipv4Bytes> &senders);

// Why a command must not use the answers that state `ip`, in the user's words with what to do;
// nothing when they agree.
std::optional<QString> AnswerDoubtText(const std::vector<FoundModule> &found, const Ipv4Bytes &ip,
                                       const std::vector<Ipv4Bytes> &senders);

} // namespace tolvane::cli
