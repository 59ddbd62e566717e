/*
 * Reads files whole and replaces them in one step for the INI routines, turning errno values from
 * the fs layer into messages. OpenForEdit records the current bytes, the attributes to keep and
 * the path a write must go to; ReplaceFile then writes through that same EditTarget, so the two
 * are called in that order with one target. Each failure is thrown as a Failure of kind FileFailed
 * whose text names the file as the caller gave it, and WriteErrorText appends a hint on what to do
 * for the errno values that have one.
 */
#include "file_replace.h"

#include "file_system.h"
#include "ini_file.h"

#include <cerrno>
#include <system_error>
#include <utility>

namespace tolvane::ini {

namespace {

// The library's portable text for an errno value.
std::string Reason(int err) {
    return std::error_code(err, std::generic_category()).message();
}

std::string Quoted(const std::string &path) {
    return "“" + path + "”";
}

// nullptr for errno values without a hint, so WriteErrorText then adds only the reason.
const char *FixHint(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
        return "请检查文件是否只读、文件夹是否允许写入，或另存到其他位置";
    case EROFS:
        return "所在的文件系统是只读的，请另存到其他位置";
    case ENOENT:
        return "文件夹不存在，请先创建文件夹或另选保存位置";
    case ENOTDIR:
        return "路径中有一段不是文件夹，请检查路径或另选保存位置";
    case EISDIR:
        return "这是一个文件夹，请另选文件名";
    case ENOSPC:
#ifdef EDQUOT // a user's disk quota (POSIX systems have it)
    case EDQUOT:
#endif
        return "磁盘空间不足，请腾出空间后重试";
    default:
        return nullptr;
    }
}

} // namespace

std::string WriteErrorText(const std::string &path, int err) {
    std::string text = "无法写入文件 " + Quoted(path) + "：" + Reason(err);
    if (const char *hint = FixHint(err))
        text += std::string("（") + hint + "）";
    return text;
}

// Missing, unreadable and non-regular files all give none alike.
std::optional<std::string> ReadFileBytes(const std::string &path) {
    fs::FileContent file = fs::ReadWhole(path);
    if (file.error != 0 || file.type != fs::FileType::Regular)
        return std::nullopt;
    return std::move(file.bytes);
}

EditTarget OpenForEdit(const std::string &path) {
    EditTarget t;
    t.path = path;
    t.writePath = fs::FollowLink(path);
    fs::FileContent file = fs::ReadWhole(t.writePath);
    // The open itself failed; a missing file or folder returns a target with exists false and
    // empty bytes, so the edit starts from nothing.
    if (!file.opened) {
        // A missing file (or folder) is created by the write, or the write reports why not.
        if (file.error == ENOENT || file.error == ENOTDIR)
            return t;
        throw Failure(ProblemKind::FileFailed, WriteErrorText(path, file.error));
    }
    // A failed fstat leaves type at Other, so an error with a regular type can only come from
    // reading; refusing then keeps unread content from being overwritten.
    if (file.error != 0 && file.type == fs::FileType::Regular)
        throw Failure(ProblemKind::FileFailed,
                      "无法读取文件 " + Quoted(path) + "：" + Reason(file.error) +
                          "（读不出原有内容就改写会丢失它，请检查文件后重试）");
    if (file.error != 0)
        throw Failure(ProblemKind::FileFailed, WriteErrorText(path, file.error));
    if (file.type == fs::FileType::Folder)
        throw Failure(ProblemKind::FileFailed, WriteErrorText(path, EISDIR));
    if (file.type != fs::FileType::Regular)
        throw Failure(ProblemKind::FileFailed,
                      "无法写入文件 " + Quoted(path) + "：它不是普通文件（请另选文件名）");
    t.attributes = file.attributes;
    t.bytes = std::move(file.bytes);
    t.exists = true;
    return t;
}

void ReplaceFile(const EditTarget &target, std::string_view bytes) {
    const std::string &path = target.path;
    // The rename would succeed even on a read-only file, and root passes access() for mode
    // 0444, so the file's own read-only mark is checked as well.
    if (target.exists && target.attributes.readOnly)
        throw Failure(ProblemKind::FileFailed,
                      "无法写入文件 " + Quoted(path) + "：" + Reason(EACCES) +
                          "（文件是只读的：请去掉它的只读属性，或另存到其他位置）");
    // Attributes go along only for an existing file, so a new file gets the default mode; messages
    // name target.path, not the resolved writePath.
    if (const int err =
            fs::ReplaceWhole(target.writePath, bytes, target.exists ? &target.attributes : nullptr))
        throw Failure(ProblemKind::FileFailed, WriteErrorText(path, err));
}

} // namespace tolvane::ini
