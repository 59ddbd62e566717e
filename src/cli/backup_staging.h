#pragma once
// Puts a backup's new module folders into DIR together with the plan that describes them, so
// that DIR/plan.csv always matches the folders beside it. Each module's folder is first written
// whole under a temporary name (StageModuleBackup); commit() then moves the old folders aside,
// the new ones into place and the new plan in, and undoes all of it when a step fails. While the
// folders are being swapped DIR has no plan.csv, so nothing can restore from a half-swapped DIR.
// What is not committed is removed when the object goes. No sockets here.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "problem/problem.h"

namespace tolvane::cli {

class BackupStaging {
  public:
    explicit BackupStaging(std::string dir);
    ~BackupStaging();
    BackupStaging(const BackupStaging &) = delete;
    BackupStaging &operator=(const BackupStaging &) = delete;

    // Takes DIR for this backup alone (two backups into one folder would mix their plans) and
    // removes the temporary folders of an earlier backup that was killed.
    std::optional<Problem> lock();
    // Keeps room for a plan of this many module rows, given back just before the plan is
    // written: a disk that fills up takes modules' folders, never the plan.
    std::optional<Problem> reservePlanSpace(std::size_t modules);
    // A module's folder written whole under `temporary`; safe from several threads.
    void add(const std::string &mac, const std::string &temporary);
    // The MACs added so far, sorted.
    std::vector<std::string> added();
    // Moves the added folders into place (replacing only folders WhyNotReplaceable accepts) and
    // writes the plan of every module folder in DIR: all of it or, on a Failure (thrown, naming
    // what failed), none of it.
    void commit();

  private:
    void discard();

    std::string dir_;
    int lockFd_ = -1;
    std::string reserve_; // the file that keeps the plan's room
    std::mutex lock_;
    std::map<std::string, std::string> staged_; // MAC: temporary folder
};

} // namespace tolvane::cli
