/*
 * Builds the log's rows: a new-line entry starts a row, and appended text extends the last row or
 * starts the first one.
 */
#include "bootloader/iap_log.h"

namespace tolvane::iap {

void LogLines::add(const LogText &entry) {
    if (entry.placement == LogText::Placement::NewLine || lines_.empty())
        lines_.push_back(entry.text);
    else
        lines_.back() += entry.text;
}

} // namespace tolvane::iap
