// The file calls of file_system.h on POSIX systems.
#include "paramfile/file_system.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::fs {

namespace {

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

FileType TypeOf(mode_t mode) {
    if (S_ISREG(mode))
        return FileType::Regular;
    if (S_ISDIR(mode))
        return FileType::Folder;
    if (S_ISFIFO(mode))
        return FileType::Fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return FileType::Device;
    if (S_ISSOCK(mode))
        return FileType::Socket;
    return FileType::Other;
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

std::atomic<unsigned> tempCounter{0};

} // namespace

FileContent ReadWhole(const std::string &path, std::size_t maxBytes) {
    FileContent file;
    // O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting for one.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        file.error = errno;
        return file;
    }
    file.opened = true;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        file.error = errno;
        return file;
    }
    file.type = TypeOf(st.st_mode);
    file.size = st.st_size;
    file.attributes.readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    file.attributes.kept[0] = st.st_mode & 07777;
    file.attributes.kept[1] = st.st_uid;
    file.attributes.kept[2] = st.st_gid;
    if (file.type != FileType::Regular || static_cast<unsigned long long>(st.st_size) > maxBytes)
        return file;

    const std::size_t cap = maxBytes == kNoLimit ? maxBytes : maxBytes + 1;
    std::string &bytes = file.bytes;
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            // The file may have grown since fstat: read on up to the limit.
            if (bytes.size() >= cap)
                break;
            bytes.resize(bytes.size() + std::min<std::size_t>(cap - bytes.size(), 16384));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            file.error = errno;
            bytes.clear();
            return file;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return file;
}

std::string FollowLink(const std::string &path) {
    struct stat ls;
    if (::lstat(path.c_str(), &ls) != 0 || !S_ISLNK(ls.st_mode))
        return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return path;
    return resolved;
}

int ReplaceWhole(const std::string &path, std::string_view bytes, const FileAttributes *replaced) {
    if (replaced != nullptr) {
        if (const int err = WriteAccess(path))
            return err;
    }

    const std::filesystem::path finalPath(path);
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
                       replaced != nullptr ? 0600 : 0666);
        if (fdNum < 0 && errno != EEXIST)
            return errno;
    }
    if (fdNum < 0)
        return EEXIST;

    Fd fd(fdNum);
    auto fail = [&](int err) {
        if (fd.get() >= 0)
            fd.close();
        ::unlink(tempPath.c_str());
        return err;
    };
    if (!WriteAll(fd.get(), bytes) || ::fsync(fd.get()) != 0)
        return fail(errno);
    if (replaced != nullptr) {
        // Owner first: changing it clears set-id bits that the chmod then restores.
        if (::fchown(fd.get(), replaced->kept[1], replaced->kept[2]) != 0) {
            // Only root may give a file away; a file we own keeps our ids.
        }
        if (::fchmod(fd.get(), replaced->kept[0]) != 0)
            return fail(errno);
    }
    if (!fd.close())
        return fail(errno);
    // The folder is not synced after the rename: either name then holds a complete file.
    if (::rename(tempPath.c_str(), path.c_str()) != 0)
        return fail(errno);
    return 0;
}

PathInfo Examine(const std::string &path) {
    PathInfo info;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        info.error = errno;
        return info;
    }
    info.type = TypeOf(st.st_mode);
    info.readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    return info;
}

int WriteAccess(const std::string &path) {
    return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
}

int CreateAccess(const std::string &folder) {
    return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

std::string ParentFolder(const std::string &path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace tolvane::fs
