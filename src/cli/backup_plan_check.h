#pragma once
// A plan beside backup folders is the record of that backup: each folder must have its row, and
// the row must name exactly the table files its folder holds. A folder the plan leaves out, or a
// table the folder holds and the row does not name (the row would set that port's count to 0
// and wipe the module's table), means the plan and the folders were not written together.
// Files only, no sockets.
#include <vector>

#include "cli/fleet_plan.h"

namespace tolvane::cli {

// Checks the rows of the plan in `planFolder` against the backup folders there (none: nothing to
// check). Throws a Failure (InvalidInput) naming every folder and file that does not match.
void CheckPlanMatchesBackupFolders(const std::vector<FleetRow> &rows,
                                   const std::string &planFolder);

} // namespace tolvane::cli
