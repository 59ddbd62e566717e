#pragma once
// How a backup lies on disk, shared by backup (which writes it) and fleet (which checks a plan
// against it): DIR/plan.csv beside one folder per module, DIR/<MAC>/ with settings.Par,
// table1.par and table2.par. Files only, no sockets.
#include <optional>
#include <string>
#include <vector>

namespace tolvane::cli {

inline constexpr const char *kBackupSettingsFile = "settings.Par";
inline constexpr const char *kBackupPlanFile = "plan.csv";

// "table1.par" or "table2.par".
std::string BackupTableFile(int port);

// `dir` + "/" + `name`, without doubling a trailing slash.
std::string JoinPath(const std::string &dir, const std::string &name);

// A MAC as MacToText writes it: the name of a module's folder.
bool IsMacFolderName(const std::string &name);

// The module folders of DIR, sorted by name: real folders (never a symbolic link) named by a MAC
// and holding settings.Par. What a plan beside them must describe.
std::vector<std::string> BackupFoldersIn(const std::string &dir);

// Whether `path` is a regular file (a symbolic link is not followed).
bool IsPlainFile(const std::string &path);

} // namespace tolvane::cli
