/*
 * Checks that a byte image is a whole 64-bit little-endian shared library for this processor. It
 * then loads the image by writing it into an anonymous memory file and handing that file's /proc
 * path to dlopen. A MemoryLibrary instance owns both the descriptor and the loader handle and
 * releases them together; symbols are looked up through the handle.
 */
#include "platform/memory_library.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tolvane {

namespace {

#if defined(__x86_64__)
constexpr Elf64_Half kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half kMachine = EM_AARCH64;
#else
#error "the machine type of this build is not known here"
#endif

// Whether [offset, offset + size) lies within `total` bytes.
bool Within(std::uint64_t offset, std::uint64_t size, std::uint64_t total) {
    // Written as size <= total - offset so that the sum cannot wrap: total 100, offset 90 and size
    // 20 give 20 <= 10, which is refused.
    return offset <= total && size <= total - offset;
}

QString Incomplete(qsizetype have, std::uint64_t need) {
    return QStringLiteral("升级库不完整（有 %1 字节，至少需要 %2 字节）。")
        .arg(have)
        .arg(static_cast<qulonglong>(need));
}

Problem Damaged(const QString &why) {
    return Problem{ProblemKind::Failed, why.toStdString()};
}

// Loops until every byte is written. A short write advances the pointer, an interrupted one
// (EINTR) is retried, and any other error or a zero-byte write fails.
bool WriteAll(int fd, const char *data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

std::optional<Problem> CheckLibraryImage(const QByteArray &image) {
    const auto total = static_cast<std::uint64_t>(image.size());
    if (image.isEmpty())
        return Damaged(QStringLiteral("升级库资源是空的。"));
    Elf64_Ehdr header{};
    if (total < sizeof header || std::memcmp(image.constData(), ELFMAG, SELFMAG) != 0)
        return Damaged(QStringLiteral("升级库资源不是库文件。"));
    std::memcpy(&header, image.constData(), sizeof header);
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_machine != kMachine)
        return Damaged(QStringLiteral("升级库不是为本机的处理器编译的。"));
    if (header.e_type != ET_DYN)
        return Damaged(QStringLiteral("升级库资源不是共享库。"));
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0)
        return Damaged(QStringLiteral("升级库的程序头损坏。"));
    const std::uint64_t headersEnd =
        header.e_phoff + std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
    if (!Within(header.e_phoff, headersEnd - header.e_phoff, total))
        return Damaged(Incomplete(image.size(), headersEnd));
    std::uint64_t needed = headersEnd;
    for (Elf64_Half i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        std::memcpy(&segment, image.constData() + header.e_phoff + i * sizeof(Elf64_Phdr),
                    sizeof segment);
        // Only loadable and dynamic segments are checked, since those are the bytes the loader
        // reads from the file.
        if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC)
            continue;
        if (!Within(segment.p_offset, segment.p_filesz, total))
            return Damaged(Incomplete(image.size(), segment.p_offset + segment.p_filesz));
        needed = std::max(needed, segment.p_offset + segment.p_filesz);
    }
    // A zero e_shoff means there is no section table, so there is nothing to check.
    if (header.e_shoff != 0 &&
        !Within(header.e_shoff, std::uint64_t{header.e_shnum} * header.e_shentsize, total))
        return Damaged(Incomplete(image.size(), header.e_shoff + std::uint64_t{header.e_shnum} *
                                                                     header.e_shentsize));
    return std::nullopt;
}

ProblemOr<std::unique_ptr<MemoryLibrary>> MemoryLibrary::Load(const QByteArray &image) {
    if (auto problem = CheckLibraryImage(image))
        return *problem;
    // MFD_CLOEXEC keeps the memory file from being inherited by programs started later.
    const int fd = ::memfd_create("libvz.so", MFD_CLOEXEC);
    if (fd < 0)
        return Damaged(
            QStringLiteral("无法创建内存文件：%1").arg(QString::fromLocal8Bit(strerror(errno))));
    if (!WriteAll(fd, image.constData(), image.size())) {
        // The problem text is built before close, so that close cannot change the errno it
        // reports.
        const Problem problem = Damaged(
            QStringLiteral("无法写入内存文件：%1").arg(QString::fromLocal8Bit(strerror(errno))));
        ::close(fd);
        return problem;
    }
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    ::dlerror();
    // dlerror was cleared just before, so the message read on failure belongs to this call.
    // RTLD_NOW resolves every symbol now, so a missing one fails here rather than at first use,
    // and RTLD_LOCAL keeps the library's exports out of the global namespace.
    void *handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = ::dlerror();
        const Problem problem =
            Damaged(QStringLiteral("系统无法载入升级库：%1")
                        .arg(QString::fromLocal8Bit(why ? why : "unknown error")));
        ::close(fd);
        return problem;
    }
    // The instance now owns both the descriptor and the handle; the destructor releases them.
    return std::unique_ptr<MemoryLibrary>(new MemoryLibrary(fd, handle));
}

MemoryLibrary::~MemoryLibrary() {
    ::dlclose(handle_);
    ::close(fd_);
}

void *MemoryLibrary::Symbol(const char *name) const {
    return ::dlsym(handle_, name);
}

QString MemoryLibrary::path() const {
    return QStringLiteral("/proc/self/fd/%1").arg(fd_);
}

} // namespace tolvane
