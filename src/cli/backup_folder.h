#pragma once
// The files of a backup: DIR/<MAC>/ with settings.Par, table1.par and table2.par, each folder
// written whole under a temporary name and renamed into place, and DIR/plan.csv that restores
// every module of DIR through fleet. No sockets here.
#include <array>
#include <optional>
#include <string>

#include "command_table/command_row.h"
#include "settings/settings_fields.h"

namespace tolvane::cli {

inline constexpr const char *kBackupSettingsFile = "settings.Par";
inline constexpr const char *kBackupPlanFile = "plan.csv";

// "table1.par" or "table2.par".
std::string BackupTableFile(int port);

// Checks the backup folder before anything is read from a module, creating it (and missing
// parents) when it does not exist. What is wrong, else empty: a file in its place, a folder that
// cannot be created or written, a full file system.
std::optional<Problem> BackupFolderProblem(const std::string &dir);

// What one module's folder holds: its settings and the tables read from its ports (none: that
// port was not read or holds no rows, and gets no file).
struct ModuleBackup {
    std::string mac; // as MacToText gives it, the folder's name
    SettingsFields fields;
    std::array<std::optional<CommandTable>, 2> tables;
};

// Writes DIR/<MAC>/ under a temporary name, reads it back as fleet would (every file must be
// one fleet sends as it is), then renames it into place, replacing an older folder of that name.
// Throws a Failure saying what failed; nothing of the new folder is left
// behind then, and an older folder stays as it was.
void WriteModuleBackup(const std::string &dir, const ModuleBackup &backup);

// The restore plan of every module folder in DIR, sorted by MAC: columns mac, params, set,
// table1, table2 with names relative to DIR. A port whose command count is 0 and that has no
// table file gets its count set to 0, so the module restored to has no stale rows there.
std::string BackupPlanCsv(const std::string &dir);

// Writes DIR/plan.csv in one step, unless DIR holds no module folder. Throws a Failure (FileFailed)
// naming the file.
void WriteBackupPlan(const std::string &dir);

} // namespace tolvane::cli
