#pragma once
// --report replaces its file whole when the command ends, so it must not name a file the command
// reads or writes otherwise (the plan, a parameter or table file, the trace) nor lie in a folder
// the command writes (a backup's DIR): the report would take that file's place.
#include <string>
#include <vector>

namespace tolvane::cli {

// Throws a Failure (InvalidInput) naming the file `report` stands for; compares the files
// themselves (through links, other spellings and hard links), whether they exist yet or not.
// `folder`: a folder the command writes, empty for none.
void RequireReportApart(const std::string &report, const std::vector<std::string> &files,
                        const std::string &folder = {});

} // namespace tolvane::cli
