#pragma once
// `tolvane-cli doctor`: what to check when no module is found or a port will not open. Each
// line is one finding and, where something is wrong, what to do about it.
#include <QTextStream>
#include <cstddef>
#include <functional>
#include <vector>

#include "protocol/search_diagnosis.h"

namespace tolvane::cli {

// loopbackSearch searches from 127.0.0.1 only and returns the answers (throws
// a Failure when the search cannot be made). Returns 0 when nothing is wrong, 1 otherwise.
int RunDoctor(QTextStream &out, const std::function<std::vector<FoundModule>()> &loopbackSearch);

} // namespace tolvane::cli
