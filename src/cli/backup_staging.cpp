/*
 * Serialises backups into one directory with a flock, keeps disk room for the plan, collects
 * temporary module folders and swaps them into place with a new plan.csv. The expected order is
 * lock, reservePlanSpace, add for each module (possibly from several threads), then commit.
 * Whatever is still recorded when the object is destroyed (the reserve file and uncommitted
 * temporary folders) is removed by discard. Each rename in commit is recorded so that a failure
 * can be undone in reverse.
 */
#include "cli/backup_staging.h"

#include <QDir>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/backup_folder.h"
#include "cli/backup_layout.h"
#include "protocol/quote.h"

namespace tolvane::cli {

namespace {

// Room per plan row: a row is a MAC and four names of at most 31 bytes, about 140 bytes.
constexpr std::size_t kPlanBytesPerModule = 256;

std::string Reason(int err) {
    return std::strerror(err);
}

// A new name beside `stem` in DIR for something moved aside: made by mkdtemp or mkstemp, so the
// rename that follows replaces an empty placeholder of ours and never another file.
std::string AsideName(const std::string &dir, const std::string &stem, bool folder) {
    // The placeholder is created first so the name is ours. The following rename then replaces it,
    // a folder over an empty folder or a file over a file, as POSIX rename allows.
    std::string pattern = JoinPath(dir, "." + stem + ".old-XXXXXX");
    if (folder) {
        if (::mkdtemp(pattern.data()) == nullptr)
            throw Failure(ProblemKind::FileFailed, "无法在备份目录中改名：" + Reason(errno) + "。");
        return pattern;
    }
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw Failure(ProblemKind::FileFailed, "无法在备份目录中改名：" + Reason(errno) + "。");
    ::close(fd);
    return pattern;
}

// Writes the plan whole into a new hidden file in DIR and syncs it; its name.
std::string WritePlanFile(const std::string &dir, const std::string &csv) {
    const std::string plan = JoinPath(dir, kBackupPlanFile);
    std::string path = JoinPath(dir, std::string(".") + kBackupPlanFile + ".tmp-XXXXXX");
    // The hidden ".plan.csv.tmp-" name is one that lock() treats as stale if the process dies
    // before the rename.
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        throw Failure(ProblemKind::FileFailed,
                      "无法写入 " + QuoteValue(plan) + "：" + Reason(errno) + "。");
    // The plan keeps the permission bits of the one it replaces, else the usual ones.
    struct stat old {};
    mode_t mode = 0;
    if (::lstat(plan.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is set to 0 and put straight back. With
        // umask 022 the mode becomes 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    std::size_t done = 0;
    int err = 0;
    // Short writes continue from where they stopped and EINTR is retried. Any other error stops
    // the loop and is reported after close.
    while (done < csv.size() && err == 0) {
        const ssize_t n = ::write(fd, csv.data() + done, csv.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            err = errno;
    }
    if (err == 0 && ::fchmod(fd, mode) != 0)
        err = errno;
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err != 0) {
        ::unlink(path.c_str());
        throw Failure(ProblemKind::FileFailed,
                      "无法写入 " + QuoteValue(plan) + "：" + Reason(err) + "。");
    }
    return path;
}

void SyncFolder(const std::string &dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

BackupStaging::BackupStaging(std::string dir) : dir_(std::move(dir)) {}

BackupStaging::~BackupStaging() {
    // Removes the reserve file and any folders added but not committed. After a successful commit
    // staged_ is empty, so nothing placed in DIR is removed.
    discard();
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

std::optional<Problem> BackupStaging::lock() {
    lockFd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lockFd_ < 0)
        return Problem{ProblemKind::FileFailed,
                       "备份目录 " + QuoteValue(dir_) + " 无法访问：" + Reason(errno) + "。"};
    // LOCK_NB makes a second backup fail at once rather than wait. The lock lasts while lockFd_ is
    // open, which is until the destructor; on failure the descriptor stays open and is closed
    // there.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0)
        return Problem{ProblemKind::Failed, "另一个备份正在写入备份目录 " + QuoteValue(dir_) +
                                                "：请等它结束，或换一个目录。"};
    // Held by us now: temporary folders and reserves left here are those of a killed backup.
    std::vector<std::string> stale;
    if (DIR *listing = ::opendir(dir_.c_str())) {
        while (const dirent *entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            // Matches ".<stem>.tmp-…" where the stem is a canonical MAC, "plan.csv" or
            // "plan.csv.reserve". These are the names made by StageModuleBackup, WritePlanFile and
            // reservePlanSpace.
            const auto dot = name.find(".tmp-", 1);
            if (name.size() < 2 || name[0] != '.' || dot == std::string::npos)
                continue;
            const std::string stem = name.substr(1, dot - 1);
            if (IsMacFolderName(stem) || stem == kBackupPlanFile ||
                stem == std::string(kBackupPlanFile) + ".reserve")
                stale.push_back(name);
        }
        ::closedir(listing);
    }
    for (const std::string &name : stale) {
        const std::string path = JoinPath(dir_, name);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        // lstat keeps a link bearing such a name from being followed. A folder is removed with its
        // contents, a regular file is unlinked, and anything else is left.
        if (S_ISDIR(st.st_mode))
            QDir(QString::fromStdString(path)).removeRecursively();
        else if (S_ISREG(st.st_mode))
            ::unlink(path.c_str());
    }
    return std::nullopt;
}

std::optional<Problem> BackupStaging::reservePlanSpace(std::size_t modules) {
    std::string path = JoinPath(dir_, std::string(".") + kBackupPlanFile + ".reserve.tmp-XXXXXX");
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        return Problem{ProblemKind::FileFailed,
                       "备份目录 " + QuoteValue(dir_) + " 不可写：" + Reason(errno) + "。"};
    // Room for one row more than the modules, to cover the header: 10 modules reserve 11 × 256 =
    // 2816 bytes. posix_fallocate returns its error instead of setting errno, hence err.
    const int err =
        ::posix_fallocate(fd, 0, static_cast<off_t>((modules + 1) * kPlanBytesPerModule));
    ::close(fd);
    if (err != 0) {
        ::unlink(path.c_str());
        return Problem{ProblemKind::FileFailed, "备份目录 " + QuoteValue(dir_) +
                                                    " 所在的磁盘已满（" + Reason(err) +
                                                    "）：请先腾出空间或换一个目录。"};
    }
    reserve_ = path;
    return std::nullopt;
}

void BackupStaging::add(const std::string &mac, const std::string &temporary) {
    const std::lock_guard guard(lock_);
    staged_[mac] = temporary;
}

std::vector<std::string> BackupStaging::added() {
    const std::lock_guard guard(lock_);
    std::vector<std::string> macs;
    for (const auto &[mac, temporary] : staged_)
        macs.push_back(mac);
    return macs;
}

void BackupStaging::commit() {
    if (!reserve_.empty()) {
        ::unlink(reserve_.c_str());
        reserve_.clear();
    }
    if (staged_.empty())
        return;
    // Every target is checked before anything moves, so a refusal leaves DIR as it was.
    for (const auto &[mac, temporary] : staged_)
        if (const auto why = WhyNotReplaceable(JoinPath(dir_, mac)))
            throw Failure(ProblemKind::Failed,
                          "没有替换 " + QuoteValue(JoinPath(dir_, mac)) + "：它" + *why + "。");
    // The plan is built and written whole while the new folders still have temporary names, from
    // staged_ laid over what DIR holds, before any rename.
    const std::string newPlan = WritePlanFile(dir_, BackupPlanCsv(dir_, staged_));

    // Each step done, and how to undo it.
    struct Moved {
        std::string from, to;
    };
    std::vector<Moved> moved;
    const auto move = [&](const std::string &from, const std::string &to) {
        if (::rename(from.c_str(), to.c_str()) != 0)
            throw Failure(ProblemKind::FileFailed, "无法把 " + QuoteValue(from) + " 改名为 " +
                                                       QuoteValue(to) + "：" + Reason(errno) +
                                                       "。");
        moved.push_back({from, to});
    };
    std::vector<std::string> asideFolders;
    std::string asidePlan;
    const std::string plan = JoinPath(dir_, kBackupPlanFile);
    try {
        struct stat st {};
        if (::lstat(plan.c_str(), &st) == 0) {
            asidePlan = AsideName(dir_, kBackupPlanFile, false);
            move(plan, asidePlan);
        }
        for (const auto &[mac, temporary] : staged_) {
            const std::string target = JoinPath(dir_, mac);
            if (::lstat(target.c_str(), &st) == 0) {
                asideFolders.push_back(AsideName(dir_, mac, true));
                move(target, asideFolders.back());
            }
            move(temporary, target);
        }
        move(newPlan, plan);
    } catch (const Failure &) {
        // Each rename is undone in reverse. Staged folders that were already moved return to their
        // temporary names, still listed in staged_, so discard removes them later.
        for (auto it = moved.rbegin(); it != moved.rend(); ++it)
            ::rename(it->to.c_str(), it->from.c_str());
        ::unlink(newPlan.c_str());
        for (const std::string &aside : asideFolders)
            ::rmdir(aside.c_str()); // the placeholder of a move that did not happen
        if (!asidePlan.empty())
            ::unlink(asidePlan.c_str()); // likewise; once moved it went back to plan.csv
        throw;
    }
    // The old folders and plan are deleted only after the directory is synced. RemoveBackupFolder
    // deletes only backup files, so a folder holding anything else stays under its aside name.
    SyncFolder(dir_);
    // Cleared so the destructor does not remove the folders now in place.
    staged_.clear();
    for (const std::string &aside : asideFolders)
        RemoveBackupFolder(aside);
    if (!asidePlan.empty())
        ::unlink(asidePlan.c_str());
}

void BackupStaging::discard() {
    if (!reserve_.empty())
        ::unlink(reserve_.c_str());
    reserve_.clear();
    for (const auto &[mac, temporary] : staged_)
        QDir(QString::fromStdString(temporary)).removeRecursively();
    staged_.clear();
}

} // namespace tolvane::cli
