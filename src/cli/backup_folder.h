#pragma once
// The files of one module's backup, DIR/<MAC>/ with settings.Par, table1.par and table2.par,
// written whole under a temporary name in DIR and checked there, and the plan text that restores
// every module folder of DIR through fleet. Moving them into place is BackupStaging's job. No
// sockets here.
#include <array>
#include <map>
#include <optional>
#include <string>

#include "cli/backup_layout.h"
#include "command_table/command_row.h"
#include "problem/problem.h"
#include "settings/settings_fields.h"

namespace tolvane::cli {

// Checks the backup folder before anything is read from a module, creating it (and missing
// parents) when it does not exist. What is wrong, else empty: a file in its place, a folder that
// cannot be created or written, a full file system.
std::optional<Problem> BackupFolderProblem(const std::string &dir);

// Why the entry at `path` (DIR/<MAC>) may not be replaced by a new backup: a symbolic link (its
// target is not ours), anything but a folder, or a folder holding more than a backup's files.
// Empty when nothing is there or it is a folder of backup files only.
std::optional<std::string> WhyNotReplaceable(const std::string &path);

// Removes a module folder this program wrote: its backup files, then the folder itself. Nothing
// else is touched and no link is followed; false when the folder is still there.
bool RemoveBackupFolder(const std::string &path);

// What one module's folder holds: its settings and the tables read from its ports (none: that
// port was not read or holds no rows, and gets no file).
struct ModuleBackup {
    std::string mac; // as MacToText gives it, the folder's name
    SettingsFields fields;
    std::array<std::optional<CommandTable>, 2> tables;
};

// Writes the module's folder under a temporary name in DIR and reads it back as fleet would (every
// file must be one fleet sends as it is); returns that name. Throws a Failure saying what failed;
// nothing of the folder is left behind then.
std::string StageModuleBackup(const std::string &dir, const ModuleBackup &backup);

// The restore plan of the module folders of DIR, sorted by MAC: columns mac, params, set, table1,
// table2 with names relative to DIR. `staged` maps a MAC to the folder whose files will be
// DIR/<MAC> (a new one not yet in place), over the folder there now. A port whose command count
// is 0 and that has no table file gets its count set to 0, so the module restored to has no
// stale rows there.
std::string BackupPlanCsv(const std::string &dir,
                          const std::map<std::string, std::string> &staged = {});

} // namespace tolvane::cli
