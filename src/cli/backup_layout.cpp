/*
 * Names and finds the parts of a backup on disk: table file names, path joining, and the module
 * folders of a directory. A module folder is recognised by a canonical MAC name, a real folder and
 * a regular settings.Par, all tested with lstat.
 */
#include "cli/backup_layout.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

#include "protocol/mac_text.h"
#include "protocol/module_params.h"

namespace tolvane::cli {

std::string BackupTableFile(int port) {
    return "table" + std::to_string(port) + ".par";
}

std::string JoinPath(const std::string &dir, const std::string &name) {
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool IsMacFolderName(const std::string &name) {
    const auto mac = ParseMacText(name);
    // The round trip keeps only the exact spelling MacToText produces, so the same MAC written
    // another way is not a module folder.
    return name.size() == 17 && mac && MacToText(*mac) == name;
}

std::vector<std::string> BackupFoldersIn(const std::string &dir) {
    std::vector<std::string> folders;
    DIR *listing = ::opendir(dir.c_str());
    // A missing or unreadable directory yields no module folders.
    if (listing == nullptr)
        return folders;
    while (const dirent *entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        struct stat st {};
        if (IsMacFolderName(name) && ::lstat(JoinPath(dir, name).c_str(), &st) == 0 &&
            S_ISDIR(st.st_mode) && IsPlainFile(JoinPath(JoinPath(dir, name), kBackupSettingsFile)))
            folders.push_back(name);
    }
    ::closedir(listing);
    std::sort(folders.begin(), folders.end());
    return folders;
}

bool IsPlainFile(const std::string &path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace tolvane::cli
