#pragma once
// fleet --only: the rows of a plan to apply, the others left out before anything is sent.
#include <string>
#include <vector>

#include "cli/fleet_plan.h"

namespace tolvane::cli {

// Keeps the rows named by `only` (MACs for a plan with the mac column, IPs for one with the ip
// column, as the rows stand after --map); all rows when `only` is empty. Throws a Failure
// (InvalidInput) for a value that is neither, or that names no row of the plan.
void KeepOnlyRows(std::vector<FleetRow> &rows, const std::vector<std::string> &only);

} // namespace tolvane::cli
