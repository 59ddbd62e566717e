#include "output_file_check.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "protocol/quote.h"

namespace tolvane {

namespace {

std::string FolderOf(const std::string &path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// What kind of thing a non-regular file is, for the message.
std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "是文件夹";
    if (S_ISFIFO(mode))
        return "是命名管道（FIFO）";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "是设备";
    if (S_ISSOCK(mode))
        return "是套接字";
    return "不是普通文件";
}

} // namespace

std::optional<Problem> OutputFileProblem(const std::string &path) {
    if (path.empty())
        return Problem{ProblemKind::FileFailed, "没有给出输出文件名。"};
    const std::string name = QuoteValue(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return Problem{ProblemKind::FileFailed,
                           name + " " + KindOf(st.st_mode) +
                               "，不能作为输出文件：请给出一个普通文件或新文件名。"};
        // access() lets root write a file whose write bits are all clear; the user made it
        // read-only all the same, and the file routines refuse it.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return Problem{ProblemKind::FileFailed,
                           "文件 " + name + " 是只读的：请去掉它的只读属性，或换一个文件名。"};
        if (::access(path.c_str(), W_OK) != 0)
            return Problem{ProblemKind::FileFailed,
                           "文件 " + name + " 不可写：" + std::strerror(errno) + "。"};
        return std::nullopt;
    }
    if (errno != ENOENT)
        return Problem{ProblemKind::FileFailed,
                       "输出文件 " + name + " 无法访问：" + std::strerror(errno) + "。"};
    const std::string folder = FolderOf(path);
    const std::string folderName = QuoteValue(folder);
    if (::stat(folder.c_str(), &st) != 0)
        return Problem{ProblemKind::FileFailed, "输出文件 " + name + " 所在的文件夹 " + folderName +
                                                    " 不存在或无法访问：" + std::strerror(errno) +
                                                    "。"};
    if (!S_ISDIR(st.st_mode))
        return Problem{ProblemKind::FileFailed,
                       "输出文件 " + name + " 所在的 " + folderName + " 不是文件夹。"};
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return Problem{ProblemKind::FileFailed, "文件夹 " + folderName +
                                                    " 不可写，不能在其中创建 " + name + "：" +
                                                    std::strerror(errno) + "。"};
    return std::nullopt;
}

} // namespace tolvane
