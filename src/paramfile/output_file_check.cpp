/*
 * Decides whether a path may take a command's output, examining it with fs::Examine. An existing
 * entry must be a regular, not read-only, writable file. A missing one (ENOENT) needs a parent
 * that is an existing folder in which entries may be created. Each refusal is a FileFailed problem
 * whose message quotes the path.
 */
#include "output_file_check.h"

#include <cerrno>
#include <cstring>

#include "paramfile/file_system.h"
#include "protocol/quote.h"

namespace tolvane {

namespace {

// What kind of thing a non-regular file is, for the message.
std::string KindOf(fs::FileType type) {
    // Regular and Other share the generic wording below; OutputFileProblem only calls this for
    // non-regular types.
    switch (type) {
    case fs::FileType::Folder:
        return "是文件夹";
    case fs::FileType::Fifo:
        return "是命名管道（FIFO）";
    case fs::FileType::Device:
        return "是设备";
    case fs::FileType::Socket:
        return "是套接字";
    case fs::FileType::Regular:
    case fs::FileType::Other:
        break;
    }
    return "不是普通文件";
}

} // namespace

std::optional<Problem> OutputFileProblem(const std::string &path) {
    if (path.empty())
        return Problem{ProblemKind::FileFailed, "没有给出输出文件名。"};
    const std::string name = QuoteValue(path);
    const fs::PathInfo file = fs::Examine(path);
    if (file.error == 0) {
        if (file.type != fs::FileType::Regular)
            return Problem{ProblemKind::FileFailed,
                           name + " " + KindOf(file.type) +
                               "，不能作为输出文件：请给出一个普通文件或新文件名。"};
        // access() lets root write a file whose write bits are all clear; the user made it
        // read-only all the same, and the file routines refuse it.
        if (file.readOnly)
            return Problem{ProblemKind::FileFailed,
                           "文件 " + name + " 是只读的：请去掉它的只读属性，或换一个文件名。"};
        // WriteAccess gives 0 when writing is allowed, else the errno shown in the message.
        if (const int err = fs::WriteAccess(path))
            return Problem{ProblemKind::FileFailed,
                           "文件 " + name + " 不可写：" + std::strerror(err) + "。"};
        return std::nullopt;
    }
    // Any error other than ENOENT means the name cannot be judged to be new, so it is refused.
    if (file.error != ENOENT)
        return Problem{ProblemKind::FileFailed,
                       "输出文件 " + name + " 无法访问：" + std::strerror(file.error) + "。"};
    // Only a name that does not exist gets here; the folder that would hold it must exist and
    // allow new entries.
    const std::string folder = fs::ParentFolder(path);
    const std::string folderName = QuoteValue(folder);
    const fs::PathInfo parent = fs::Examine(folder);
    if (parent.error != 0)
        return Problem{ProblemKind::FileFailed, "输出文件 " + name + " 所在的文件夹 " + folderName +
                                                    " 不存在或无法访问：" +
                                                    std::strerror(parent.error) + "。"};
    if (parent.type != fs::FileType::Folder)
        return Problem{ProblemKind::FileFailed,
                       "输出文件 " + name + " 所在的 " + folderName + " 不是文件夹。"};
    if (const int err = fs::CreateAccess(folder))
        return Problem{ProblemKind::FileFailed, "文件夹 " + folderName +
                                                    " 不可写，不能在其中创建 " + name + "：" +
                                                    std::strerror(err) + "。"};
    return std::nullopt;
}

} // namespace tolvane
