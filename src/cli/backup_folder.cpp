/*
 * Checks and prepares a backup directory, writes one module's backup into a fresh hidden folder,
 * judges whether an existing DIR/<MAC> entry may be replaced, and builds the restore plan text.
 * BackupFolderProblem is meant to run first. StageModuleBackup then writes each module under a
 * mkdtemp name whose shape BackupStaging::lock recognises as a leftover. BackupPlanCsv describes
 * both those staged folders and the ones already in DIR. WhyNotReplaceable and RemoveBackupFolder
 * guard the replacement and clean up after it.
 */
#include "cli/backup_folder.h"

#include <QDir>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "cli/fleet_plan.h"
#include "command_table/command_file.h"
#include "command_table/command_table.h"
#include "paramfile/ini_file.h"
#include "paramfile/parameter_file.h"
#include "protocol/module_params.h"
#include "protocol/quote.h"

namespace tolvane::cli {

namespace {

// Below this much free space a backup of even one module may not fit.
constexpr unsigned long long kMinFreeBytes = 256 * 1024;

std::string Join(const std::string &dir, const std::string &name) {
    return JoinPath(dir, name);
}

// A folder name made by mkdtemp from `pattern` (ending in XXXXXX); throws naming the reason.
std::string MakeTemporaryFolder(const std::string &dir, const std::string &stem) {
    // For stem S in "/b" the pattern is "/b/.S.tmp-XXXXXX". mkdtemp rewrites the six X in place,
    // so a writable local copy is passed. The leading dot plus ".tmp-" is the shape lock() removes
    // as stale.
    std::string pattern = Join(dir, "." + stem + ".tmp-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr)
        throw Failure(ProblemKind::FileFailed, "无法在备份目录 " + QuoteValue(dir) +
                                                   " 中创建文件夹：" + std::strerror(errno) + "。");
    return pattern;
}

bool IsBackupFileName(const std::string &name) {
    return name == kBackupSettingsFile || name == BackupTableFile(1) || name == BackupTableFile(2);
}

} // namespace

std::optional<Problem> BackupFolderProblem(const std::string &dir) {
    if (dir.empty())
        return Problem{ProblemKind::FileFailed, "没有给出备份目录。"};
    const std::string name = QuoteValue(dir);
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            return Problem{ProblemKind::FileFailed,
                           "备份目录 " + name +
                               " 是一个文件，不是文件夹：请给出一个文件夹或新的名称。"};
    } else if (errno != ENOENT) {
        return Problem{ProblemKind::FileFailed,
                       "备份目录 " + name + " 无法访问：" + std::strerror(errno) + "。"};
    } else if (!QDir().mkpath(QString::fromStdString(dir))) {
        return Problem{ProblemKind::FileFailed,
                       "无法创建备份目录 " + name + "：请检查上级文件夹是否存在且可写。"};
    }
    struct statvfs fs {};
    // The check is skipped when statvfs fails or reports no blocks. Free space is f_bavail times
    // f_frsize: 50 blocks of 4096 bytes give 204800, under the 262144 of kMinFreeBytes, so the
    // directory is refused.
    if (::statvfs(dir.c_str(), &fs) == 0 && fs.f_blocks > 0 &&
        static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < kMinFreeBytes)
        return Problem{ProblemKind::FileFailed,
                       "备份目录 " + name + " 所在的磁盘已满：请先腾出空间或换一个目录。"};
    // A trial folder tells what permission bits do not: read-only mounts, and root's rights.
    std::string probe = Join(dir, ".write-test-XXXXXX");
    if (::mkdtemp(probe.data()) == nullptr)
        return Problem{ProblemKind::FileFailed,
                       "备份目录 " + name + " 不可写：" + std::strerror(errno) + "。"};
    ::rmdir(probe.c_str());
    return std::nullopt;
}

std::optional<std::string> WhyNotReplaceable(const std::string &path) {
    struct stat st {};
    // lstat rather than stat, so a link is reported as a link and not judged by its target. A
    // missing entry is the replaceable case, since nothing would be lost.
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT
                   ? std::nullopt
                   : std::optional<std::string>(std::string("无法访问：") + std::strerror(errno));
    if (S_ISLNK(st.st_mode))
        return "是一个符号链接";
    if (!S_ISDIR(st.st_mode))
        return "不是文件夹";
    DIR *listing = ::opendir(path.c_str());
    if (listing == nullptr)
        return std::string("无法读取：") + std::strerror(errno);
    std::optional<std::string> why;
    // The scan stops at the first offending entry, and an empty folder leaves why empty. A backup
    // file name that is itself a link or a folder also counts as foreign, because IsPlainFile does
    // not follow links.
    while (const dirent *entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (!IsBackupFileName(name) || !IsPlainFile(Join(path, name))) {
            why = "含有备份以外的 " + QuoteValue(name);
            break;
        }
    }
    ::closedir(listing);
    return why;
}

bool RemoveBackupFolder(const std::string &path) {
    // Only the three backup names are unlinked, and only when they are regular files. If anything
    // else remains, rmdir fails and false tells the caller the folder is still there.
    for (const std::string &name :
         {std::string(kBackupSettingsFile), BackupTableFile(1), BackupTableFile(2)}) {
        const std::string file = Join(path, name);
        if (IsPlainFile(file))
            ::unlink(file.c_str());
    }
    return ::rmdir(path.c_str()) == 0;
}

std::string StageModuleBackup(const std::string &dir, const ModuleBackup &backup) {
    const std::string temporary = MakeTemporaryFolder(dir, backup.mac);
    try {
        FleetRow row;
        row.params = Join(temporary, kBackupSettingsFile);
        // Exactly what save-params and table-download write.
        SaveParameterFile(row.params, backup.fields);
        for (std::size_t p = 0; p < 2; ++p) {
            if (!backup.tables[p])
                continue;
            row.tables[p] = Join(temporary, BackupTableFile(static_cast<int>(p) + 1));
            // Saved as table-download saves: renumbered as "保存" does.
            CommandTable table = *backup.tables[p];
            Cmd_Sort(table);
            Cmd_Write_to_File(table, row.tables[p]);
        }
        // What a module answered must not become a file that fleet would send back.
        std::vector<FleetRow> check{row};
        try {
            CheckPlanFiles(check, false);
        } catch (const Failure &e) {
            // The plan's line number means nothing here: name the column only.
            const std::string what = e.what();
            // The message is cut after its first full-width comma, dropping the plan-location part
            // before it. With no such comma the whole message is kept, and strlen skips the
            // comma's full byte length.
            const auto comma = what.find("，");
            throw Failure(
                ProblemKind::Failed,
                "模块的应答不能作为备份（fleet 无法把它写回）：" +
                    (comma == std::string::npos ? what : what.substr(comma + std::strlen("，"))));
        }
        return temporary;
    } catch (...) {
        // A folder of our own, just made: whatever a failed write left in it goes too.
        QDir(QString::fromStdString(temporary)).removeRecursively();
        throw;
    }
}

std::string BackupPlanCsv(const std::string &dir,
                          const std::map<std::string, std::string> &staged) {
    // Staged entries go in first and emplace never overwrites. So for a MAC that is both staged
    // and already in DIR, the staged folder's files are the ones described.
    std::map<std::string, std::string> folders = staged; // MAC: where its files are now
    for (const std::string &mac : BackupFoldersIn(dir))
        folders.emplace(mac, Join(dir, mac));
    std::string csv = "mac,params,set,table1,table2\n";
    // Sorted by MAC text: of fixed width and case, it sorts as the MACs do.
    for (const auto &[mac, folder] : folders) {
        const std::string params = Join(folder, kBackupSettingsFile);
        std::string sets, tables;
        for (int port = 1; port <= 2; ++port) {
            const bool has = IsPlainFile(Join(folder, BackupTableFile(port)));
            tables += "," + (has ? mac + "/" + BackupTableFile(port) : std::string());
            const std::string section = "PORT" + std::to_string(port);
            // A missing Cmd_Count reads as "" and sets nothing. Example: with table1.par present,
            // no table2.par and Cmd_Count 0 under PORT2, the row is
            // "M,M/settings.Par,edtCmd_Count2=0,M/table1.par," with an empty last column.
            if (!has && IniReadString(params, section, "Cmd_Count", "") == "0")
                sets += (sets.empty() ? "" : ";") + ("edtCmd_Count" + std::to_string(port)) + "=0";
        }
        csv += mac + "," + mac + "/" + kBackupSettingsFile + "," + sets + tables + "\n";
    }
    return csv;
}

} // namespace tolvane::cli
