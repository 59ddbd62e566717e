// The fleet plan (a CSV a user or a backup wrote). A plan either is refused (a Failure naming what
// is wrong) or names each module once, on a line of its own, by MAC or by IP; matching it against
// no answers and mapping nothing refuse nothing and change nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"

#include "cli/fleet_plan.h"
#include "problem/problem.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::optional<std::string_view> text = fuzz::FileText(data, size);
    if (!text)
        return 0;
    std::vector<cli::FleetRow> rows;
    try {
        // A folder that cannot exist: file names are resolved, never opened, by the reader.
        rows = cli::ReadFleetPlan(*text, "/nonexistent-fuzz-folder");
    } catch (const Failure &e) {
        if (e.kind() != ProblemKind::InvalidInput)
            std::abort(); // a plan's fault is the user's input
        return 0;
    }
    std::set<std::string> targets;
    std::size_t lastLine = 1;
    for (const cli::FleetRow &row : rows) {
        if (row.mac.has_value() == row.ip.has_value())
            std::abort(); // by MAC or by IP, never both or neither
        if (row.line <= lastLine)
            std::abort(); // lines in order, after the header
        lastLine = row.line;
        if (!targets.insert(row.target()).second)
            std::abort(); // a module named twice
    }
    const std::vector<cli::FleetRow> before = rows;
    try {
        cli::ApplyMacMap(rows, {});
        const auto matched = cli::MatchPlan(rows, {});
        if (matched.size() != rows.size())
            std::abort();
        for (const auto &m : matched)
            if (m.has_value())
                std::abort(); // nothing answered
    } catch (const Failure &) {
        std::abort();
    }
    if (rows.size() != before.size())
        std::abort();
    return 0;
}
