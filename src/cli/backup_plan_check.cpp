/*
 * Compares a plan's rows with the module folders beside it and collects every mismatch before
 * throwing one InvalidInput Failure; with no module folders nothing is checked. Paths from the
 * plan and from the folder are brought to one canonical form, so differently written names of the
 * same file compare equal.
 */
#include "cli/backup_plan_check.h"

#include <filesystem>

#include "cli/backup_layout.h"

namespace tolvane::cli {

namespace {

// One spelling per file: "./", "..", doubled slashes and linked folders on the way resolved.
std::string Canonical(const std::string &path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
    // When resolution fails, the lexically normalised absolute path is used instead. That removes
    // "." and ".." but does not resolve links.
    return error ? absolute.lexically_normal().string() : canonical.string();
}

} // namespace

void CheckPlanMatchesBackupFolders(const std::vector<FleetRow> &rows,
                                   const std::string &planFolder) {
    const std::vector<std::string> folders = BackupFoldersIn(planFolder);
    if (folders.empty())
        return;
    const std::string base = Canonical(planFolder);
    std::vector<std::string> faults;
    for (const std::string &mac : folders) {
        const std::string folder = JoinPath(base, mac);
        const std::string settings = JoinPath(folder, kBackupSettingsFile);
        bool named = false;
        // Every row whose settings file is this folder's is checked, so two rows naming one folder
        // are each compared.
        for (const FleetRow &row : rows) {
            if (row.params.empty() || Canonical(row.params) != settings)
                continue;
            named = true;
            for (int port = 1; port <= 2; ++port) {
                const std::string file = mac + "/" + BackupTableFile(port);
                const std::string &table = row.tables[static_cast<std::size_t>(port - 1)];
                const bool held = IsPlainFile(JoinPath(base, file));
                const bool listed = !table.empty() && Canonical(table) == JoinPath(base, file);
                const std::string line = "计划第 " + std::to_string(row.line) + " 行";
                // Example: the folder holds table2.par but the matched row's table2 column is
                // empty, so a fault is recorded. A listed file that the folder lacks gives the
                // opposite fault.
                if (held && !listed)
                    faults.push_back("文件夹中有 " + file + "，" + line + "的 table" +
                                     std::to_string(port) + " 却没有写它");
                else if (!held && listed)
                    faults.push_back(line + "写了 " + file + "，文件夹中却没有它");
            }
        }
        if (!named)
            faults.push_back("文件夹 " + mac + " 没有写在计划中");
    }
    if (faults.empty())
        return;
    std::string text = "计划与它旁边的备份文件夹不一致（备份可能没有完成）：";
    for (std::size_t i = 0; i < faults.size(); ++i)
        text += (i ? "；" : "") + faults[i];
    text += "。请重新备份，或把不属于这个计划的文件夹移走。没有发送任何数据。";
    throw Failure(ProblemKind::InvalidInput, text);
}

} // namespace tolvane::cli
