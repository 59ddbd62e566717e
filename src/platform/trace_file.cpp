#include "trace_file.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/trace_error.h"

namespace tolvane {

int OpenTraceFile(const QString &path, bool empty) {
    // O_NONBLOCK: a FIFO fails at once (ENXIO without a reader) instead of waiting for one;
    // O_NOCTTY: a terminal named by mistake does not become ours. No O_TRUNC: nothing is
    // emptied before the checks below have passed.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0)
        throw TraceFileError(path, errno);
    const auto refuse = [&](int errnum, const QString &reason) {
        ::close(fd);
        return TraceFileError(path, errnum, reason);
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw refuse(errno, {});
    if (!S_ISREG(st.st_mode))
        throw refuse(0, QStringLiteral("它不是普通文件（是管道、设备或套接字），请给出一个普通文件"
                                       "或新文件名。"));
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        throw refuse(0, QStringLiteral("文件是只读的：请去掉它的只读属性，或换一个文件名。"));
    if (empty && ::ftruncate(fd, 0) != 0)
        throw refuse(errno, {});
    // Writes to a regular file never wait anyway; blocking mode keeps every write whole.
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        throw refuse(errno, {});
    return fd;
}

} // namespace tolvane
