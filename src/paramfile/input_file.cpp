#include "paramfile/input_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

InputFileRead Failed(InputFileRead::Problem problem, int error = 0) {
    InputFileRead read;
    read.problem = problem;
    read.error = error;
    return read;
}

} // namespace

InputFileRead ReadInputFile(const std::string &path, std::size_t maxBytes) {
    // O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting for one.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        const int err = errno;
        return Failed(err == ENOENT || err == ENOTDIR ? InputFileRead::Problem::Missing
                                                      : InputFileRead::Problem::Unreadable,
                      err);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return Failed(InputFileRead::Problem::Unreadable, errno);
    if (!S_ISREG(st.st_mode))
        return Failed(InputFileRead::Problem::NotRegularFile);
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        InputFileRead read = Failed(InputFileRead::Problem::TooBig);
        read.size = st.st_size;
        return read;
    }
    InputFileRead read;
    read.bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    for (;;) {
        if (done == read.bytes.size()) {
            // The file may have grown since fstat: read on up to the limit.
            if (read.bytes.size() > maxBytes)
                break;
            read.bytes.resize(std::min(maxBytes + 1, read.bytes.size() + 4096));
            if (done == read.bytes.size())
                break;
        }
        const ssize_t n = ::read(fd.get(), read.bytes.data() + done, read.bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Failed(InputFileRead::Problem::Unreadable, errno);
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    read.bytes.resize(done);
    if (done > maxBytes) {
        InputFileRead big = Failed(InputFileRead::Problem::TooBig);
        big.size = static_cast<long long>(done);
        return big;
    }
    return read;
}

} // namespace tolvane
