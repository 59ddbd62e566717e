/*
 * Refuses a --report path that would overwrite a file the command uses or lie inside a folder it
 * writes. File identity is first compared by device and inode, so links and hard links match. When
 * either path cannot be stat'ed, as for a file not yet created, both are compared as absolute,
 * normalised paths.
 */
#include "cli/report_path_check.h"

#include <filesystem>
#include <sys/stat.h>

#include "problem/problem.h"
#include "protocol/quote.h"

namespace tolvane::cli {

namespace {

std::filesystem::path Canonical(const std::string &path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
    // weakly_canonical resolves the part of the path that exists; on any error the absolute path
    // is only normalised lexically, so a missing path can still be compared.
    return error ? absolute.lexically_normal() : canonical;
}

bool SameFile(const std::string &a, const std::string &b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return Canonical(a) == Canonical(b);
}

bool Inside(const std::filesystem::path &path, const std::filesystem::path &folder) {
    const auto rel = path.lexically_relative(folder);
    // A first element of ".." means outside: /b/r.txt against /b/d gives ../r.txt. The folder
    // itself gives "." and so counts as inside.
    return !rel.empty() && *rel.begin() != "..";
}

} // namespace

void RequireReportApart(const std::string &report, const std::vector<std::string> &files,
                        const std::string &folder) {
    const std::string name = QuoteValue(report);
    for (const std::string &file : files)
        if (!file.empty() && SameFile(report, file))
            throw Failure(ProblemKind::InvalidInput,
                          "--report " + name + " 是命令要读写的文件 " + QuoteValue(file) +
                              "：报告会取代它。请给报告另选一个文件名。没有发送任何数据。");
    if (!folder.empty() && Inside(Canonical(report), Canonical(folder)))
        throw Failure(ProblemKind::InvalidInput,
                      "--report " + name + " 在备份目录 " + QuoteValue(folder) +
                          " 中：请把报告写到备份目录以外。没有发送任何数据。");
}

} // namespace tolvane::cli
