/*
 * Narrows a fleet plan's rows to those named by --only values. Each value is matched against the
 * plan's key column, MAC or IP, which is judged from the first row. Every value must parse and
 * name a row, or a Failure is thrown before any row is dropped. Rows are kept by their plan line,
 * so a value given twice keeps one row.
 */
#include "cli/fleet_selection.h"

#include <algorithm>
#include <set>

#include "protocol/ipv4_text.h"
#include "protocol/mac_text.h"
#include "protocol/quote.h"
#include "protocol/trim.h"

namespace tolvane::cli {

void KeepOnlyRows(std::vector<FleetRow> &rows, const std::vector<std::string> &only) {
    if (only.empty())
        return;
    // The key column is read from the first row only; with no rows, every value ends in the no-row
    // failure.
    const bool byMac = !rows.empty() && rows.front().mac.has_value();
    std::set<std::size_t> kept; // plan lines
    for (const std::string &text : only) {
        const auto fail = [&](const std::string &what) {
            throw Failure(ProblemKind::InvalidInput, "--only " + QuoteValue(text) + "：" + what);
        };
        const std::string value(Trim(text, blanks::kSpaceTab));
        const auto mac = ParseMacText(value);
        const auto ip = ParseDottedIpv4(value, {.mappedPrefix = false});
        if (!mac && !ip)
            fail("应为计划中一行的 MAC 或 IP，如 00-00-00-22-36-78 或 192.168.0.7");
        if (byMac && !mac)
            fail("计划按 mac 列找模块，--only 请写模块的 MAC");
        if (!byMac && !ip)
            fail("计划按 ip 列找模块，--only 请写模块的 IP");
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const FleetRow &r) {
            return byMac ? r.mac == *mac : r.ip == *ip;
        });
        if (row == rows.end())
            fail("计划中（--map 之后）没有这个模块的行");
        kept.insert(row->line);
    }
    std::erase_if(rows, [&](const FleetRow &r) { return !kept.contains(r.line); });
}

} // namespace tolvane::cli
