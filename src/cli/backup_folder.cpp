#include "cli/backup_folder.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "cli/fleet_plan.h"
#include "command_table/command_file.h"
#include "command_table/command_table.h"
#include "paramfile/file_replace.h"
#include "paramfile/ini_file.h"
#include "paramfile/parameter_file.h"
#include "protocol/mac_text.h"
#include "protocol/module_params.h"
#include "protocol/quote.h"

namespace tolvane::cli {

namespace {

// Below this much free space a backup of even one module may not fit.
constexpr unsigned long long kMinFreeBytes = 256 * 1024;

std::string Join(const std::string &dir, const std::string &name) {
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// A folder name made by mkdtemp from `pattern` (ending in XXXXXX); throws naming the reason.
std::string MakeTemporaryFolder(const std::string &dir, const std::string &stem) {
    std::string pattern = Join(dir, "." + stem + ".tmp-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr)
        throw Failure(ProblemKind::FileFailed, "无法在备份目录 " + QuoteValue(dir) +
                                                   " 中创建文件夹：" + std::strerror(errno) + "。");
    return pattern;
}

void RemoveFolder(const std::string &path) {
    QDir(QString::fromStdString(path)).removeRecursively();
}

bool IsMacName(const std::string &name) {
    return name.size() == 17 && ParseMacText(name) && MacToText(*ParseMacText(name)) == name;
}

} // namespace

std::string BackupTableFile(int port) {
    return "table" + std::to_string(port) + ".par";
}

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

void WriteModuleBackup(const std::string &dir, const ModuleBackup &backup) {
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
            const auto comma = what.find("，");
            throw Failure(
                ProblemKind::Failed,
                "模块的应答不能作为备份（fleet 无法把它写回）：" +
                    (comma == std::string::npos ? what : what.substr(comma + std::strlen("，"))));
        }
        const std::string target = Join(dir, backup.mac);
        struct stat st {};
        std::string old;
        if (::lstat(target.c_str(), &st) == 0) {
            old = MakeTemporaryFolder(dir, backup.mac + ".old");
            ::rmdir(old.c_str());
            if (::rename(target.c_str(), old.c_str()) != 0)
                throw Failure(ProblemKind::FileFailed, "无法替换旧的备份 " + QuoteValue(target) +
                                                           "：" + std::strerror(errno) + "。");
        }
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            const int err = errno;
            if (!old.empty())
                ::rename(old.c_str(), target.c_str());
            throw Failure(ProblemKind::FileFailed, "无法把备份改名为 " + QuoteValue(target) + "：" +
                                                       std::strerror(err) + "。");
        }
        if (!old.empty())
            RemoveFolder(old);
    } catch (...) {
        RemoveFolder(temporary);
        throw;
    }
}

std::string BackupPlanCsv(const std::string &dir) {
    std::string csv = "mac,params,set,table1,table2\n";
    // Sorted by name: MAC texts of fixed width and case sort as the MACs do.
    const QStringList folders =
        QDir(QString::fromStdString(dir)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &folder : folders) {
        const std::string mac = folder.toStdString();
        const std::string params = Join(Join(dir, mac), kBackupSettingsFile);
        if (!IsMacName(mac) || !QFileInfo::exists(QString::fromStdString(params)))
            continue;
        std::string sets, tables;
        for (int port = 1; port <= 2; ++port) {
            const std::string table = mac + "/" + BackupTableFile(port);
            const bool has = QFileInfo::exists(QString::fromStdString(Join(dir, table)));
            tables += "," + (has ? table : std::string());
            const std::string section = "PORT" + std::to_string(port);
            if (!has && IniReadString(params, section, "Cmd_Count", "") == "0")
                sets += (sets.empty() ? "" : ";") + ("edtCmd_Count" + std::to_string(port)) + "=0";
        }
        csv += mac + "," + mac + "/" + kBackupSettingsFile + "," + sets + tables + "\n";
    }
    return csv;
}

void WriteBackupPlan(const std::string &dir) {
    const std::string path = Join(dir, kBackupPlanFile);
    const std::string csv = BackupPlanCsv(dir);
    // A plan without modules is one fleet refuses: none is written for a folder without backups.
    if (csv.find('\n') + 1 == csv.size())
        return;
    ini::ReplaceFile(ini::OpenForEdit(path), csv);
}

} // namespace tolvane::cli
