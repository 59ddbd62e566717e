#include "file_replace.h"

#include "ini_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace tolvane::ini {

namespace {

std::string Reason(int err) {
    return std::error_code(err, std::generic_category()).message();
}

std::string Quoted(const std::string &path) {
    return "“" + path + "”";
}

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
    case EDQUOT:
        return "磁盘空间不足，请腾出空间后重试";
    default:
        return nullptr;
    }
}

// Reads to the end; false with errno set on failure.
bool ReadAll(int fd, std::string &out) {
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    // Closes now so that a failing close (delayed write error) can be reported.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

// A symbolic link is followed so that the link stays and its target is updated.
std::string ResolveLink(const std::string &path) {
    struct stat ls;
    if (::lstat(path.c_str(), &ls) != 0 || !S_ISLNK(ls.st_mode))
        return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return path;
    return resolved;
}

std::atomic<unsigned> tempCounter{0};

} // namespace

std::string WriteErrorText(const std::string &path, int err) {
    std::string text = "无法写入文件 " + Quoted(path) + "：" + Reason(err);
    if (const char *hint = FixHint(err))
        text += std::string("（") + hint + "）";
    return text;
}

std::optional<std::string> ReadFileBytes(const std::string &path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::string bytes;
    if (!ReadAll(fd.get(), bytes))
        return std::nullopt;
    return bytes;
}

EditTarget OpenForEdit(const std::string &path) {
    EditTarget t;
    t.path = path;
    t.writePath = ResolveLink(path);
    Fd fd(::open(t.writePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // A missing file (or folder) is created by the write, or the write reports why not.
        if (errno == ENOENT || errno == ENOTDIR)
            return t;
        throw Failure(ProblemKind::FileFailed, WriteErrorText(path, errno));
    }
    if (::fstat(fd.get(), &t.status) != 0)
        throw Failure(ProblemKind::FileFailed, WriteErrorText(path, errno));
    if (S_ISDIR(t.status.st_mode))
        throw Failure(ProblemKind::FileFailed, WriteErrorText(path, EISDIR));
    if (!S_ISREG(t.status.st_mode))
        throw Failure(ProblemKind::FileFailed,
                      "无法写入文件 " + Quoted(path) + "：它不是普通文件（请另选文件名）");
    if (!ReadAll(fd.get(), t.bytes))
        throw Failure(ProblemKind::FileFailed,
                      "无法读取文件 " + Quoted(path) + "：" + Reason(errno) +
                          "（读不出原有内容就改写会丢失它，请检查文件后重试）");
    t.exists = true;
    return t;
}

void ReplaceFile(const EditTarget &target, std::string_view bytes) {
    const std::string &path = target.path;
    if (target.exists) {
        // The rename would succeed even on a read-only file, and root passes access() for
        // mode 0444, so the mode bits are checked as well.
        if ((target.status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            throw Failure(ProblemKind::FileFailed,
                          "无法写入文件 " + Quoted(path) + "：" + Reason(EACCES) +
                              "（文件是只读的：请去掉它的只读属性，或另存到其他位置）");
        if (::access(target.writePath.c_str(), W_OK) != 0)
            throw Failure(ProblemKind::FileFailed, WriteErrorText(path, errno));
    }

    const std::filesystem::path finalPath(target.writePath);
    std::filesystem::path folder = finalPath.parent_path();
    if (folder.empty())
        folder = ".";
    const std::string base = finalPath.filename().string();

    std::string tempPath;
    int fdNum = -1;
    for (int attempt = 0; attempt < 100 && fdNum < 0; ++attempt) {
        tempPath = (folder / ("." + base + ".tmp-" + std::to_string(::getpid()) + "-" +
                              std::to_string(tempCounter.fetch_add(1))))
                       .string();
        // A new file gets the usual mode under the umask; a replaced one gets the old bits below.
        fdNum = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                       target.exists ? 0600 : 0666);
        if (fdNum < 0 && errno != EEXIST)
            throw Failure(ProblemKind::FileFailed, WriteErrorText(path, errno));
    }
    if (fdNum < 0)
        throw Failure(ProblemKind::FileFailed, WriteErrorText(path, EEXIST));

    Fd fd(fdNum);
    auto fail = [&](int err) {
        if (fd.get() >= 0)
            fd.close();
        ::unlink(tempPath.c_str());
        throw Failure(ProblemKind::FileFailed, WriteErrorText(path, err));
    };
    if (!WriteAll(fd.get(), bytes) || ::fsync(fd.get()) != 0)
        fail(errno);
    if (target.exists) {
        // Owner first: changing it clears set-id bits that the chmod then restores.
        if (::fchown(fd.get(), target.status.st_uid, target.status.st_gid) != 0) {
            // Only root may give a file away; a file we own keeps our ids.
        }
        if (::fchmod(fd.get(), target.status.st_mode & 07777) != 0)
            fail(errno);
    }
    if (!fd.close())
        fail(errno);
    // The folder is not synced after the rename: either name then holds a complete file.
    if (::rename(tempPath.c_str(), target.writePath.c_str()) != 0)
        fail(errno);
}

} // namespace tolvane::ini
