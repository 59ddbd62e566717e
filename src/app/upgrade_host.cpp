#include "upgrade_host.h"

#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QWidget>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <sys/mman.h>
#include <unistd.h>

// The resource lives in an object of its own; referencing it here keeps it linked in.
static void InitVzResource() {
    Q_INIT_RESOURCE(vzdll);
}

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
    return offset <= total && size <= total - offset;
}

QString Incomplete(qsizetype have, std::uint64_t need) {
    return QStringLiteral("升级库不完整（有 %1 字节，至少需要 %2 字节）。")
        .arg(have)
        .arg(static_cast<qulonglong>(need));
}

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

QString CheckLibraryImage(const QByteArray &image) {
    const auto total = static_cast<std::uint64_t>(image.size());
    if (image.isEmpty())
        return QStringLiteral("升级库资源是空的。");
    Elf64_Ehdr header{};
    if (total < sizeof header || std::memcmp(image.constData(), ELFMAG, SELFMAG) != 0)
        return QStringLiteral("升级库资源不是库文件。");
    std::memcpy(&header, image.constData(), sizeof header);
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_machine != kMachine)
        return QStringLiteral("升级库不是为本机的处理器编译的。");
    if (header.e_type != ET_DYN)
        return QStringLiteral("升级库资源不是共享库。");
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0)
        return QStringLiteral("升级库的程序头损坏。");
    const std::uint64_t headersEnd =
        header.e_phoff + std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
    if (!Within(header.e_phoff, headersEnd - header.e_phoff, total))
        return Incomplete(image.size(), headersEnd);
    std::uint64_t needed = headersEnd;
    for (Elf64_Half i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        std::memcpy(&segment, image.constData() + header.e_phoff + i * sizeof(Elf64_Phdr),
                    sizeof segment);
        if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC)
            continue;
        if (!Within(segment.p_offset, segment.p_filesz, total))
            return Incomplete(image.size(), segment.p_offset + segment.p_filesz);
        needed = std::max(needed, segment.p_offset + segment.p_filesz);
    }
    if (header.e_shoff != 0 &&
        !Within(header.e_shoff, std::uint64_t{header.e_shnum} * header.e_shentsize, total))
        return Incomplete(image.size(),
                          header.e_shoff + std::uint64_t{header.e_shnum} * header.e_shentsize);
    return {};
}

std::unique_ptr<MemoryLibrary> MemoryLibrary::Load(const QByteArray &image, QString &error) {
    error = CheckLibraryImage(image);
    if (!error.isEmpty())
        return nullptr;
    const int fd = ::memfd_create("libvz.so", MFD_CLOEXEC);
    if (fd < 0) {
        error = QStringLiteral("无法创建内存文件：%1").arg(QString::fromLocal8Bit(strerror(errno)));
        return nullptr;
    }
    if (!WriteAll(fd, image.constData(), image.size())) {
        error = QStringLiteral("无法写入内存文件：%1").arg(QString::fromLocal8Bit(strerror(errno)));
        ::close(fd);
        return nullptr;
    }
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    ::dlerror();
    void *handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = ::dlerror();
        error = QStringLiteral("系统无法载入升级库：%1")
                    .arg(QString::fromLocal8Bit(why ? why : "unknown error"));
        ::close(fd);
        return nullptr;
    }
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

std::unique_ptr<MemoryLibrary> LoadLibraryFromResource(const QString &name, QString &error) {
    InitVzResource();
    QFile resource(QStringLiteral(":/") + name);
    if (!resource.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("程序中找不到升级库资源 %1。").arg(name);
        return nullptr;
    }
    return MemoryLibrary::Load(resource.readAll(), error);
}

// ---- The upgrade tab -------------------------------------------------------------------------

UpgradeHost::UpgradeHost(QWidget *frameWindow, QWidget *tab)
    : frame_(frameWindow), tab_(tab), resourceName_(QStringLiteral("VzDLL")) {
    notice_ = new QLabel(tab_);
    notice_->setObjectName(QStringLiteral("lblUpgradeNotice"));
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setWordWrap(true);
    notice_->hide();
    if (QLayout *layout = tab_->layout())
        layout->addWidget(notice_);
}

UpgradeHost::~UpgradeHost() {
    ReleaseAll();
}

void UpgradeHost::Load() {
    QString error;
    std::unique_ptr<MemoryLibrary> library = LoadLibraryFromResource(resourceName_, error);
    if (!library) {
        // The entries keep pointing at the instance loaded before, if any.
        ShowNotice(error);
        return;
    }
    showInPanel_ = reinterpret_cast<vz::ShowInPanelProc>(library->Symbol(vz::kShowInPanelExport));
    resize_ = reinterpret_cast<vz::ResizeProc>(library->Symbol(vz::kResizeExport));
    instances_.push_back(std::move(library));
    if (!showInPanel_)
        ShowNotice(
            QStringLiteral("升级库缺少入口 %1。").arg(QLatin1String(vz::kShowInPanelExport)));
    else if (!resize_)
        ShowNotice(QStringLiteral("升级库缺少入口 %1。").arg(QLatin1String(vz::kResizeExport)));
    else
        ShowNotice(QString());
}

bool UpgradeHost::Reload() {
    if (!instances_.empty()) {
        auto portOpen =
            reinterpret_cast<vz::PortOpenProc>(instances_.back()->Symbol(vz::kPortOpenExport));
        // A copy that cannot say whether it holds its port is kept too: replacing it could
        // leave the port held by a window nobody sees.
        if (!portOpen || portOpen() != 0)
            return false;
    }
    ReleaseAll();
    Load();
    return true;
}

void UpgradeHost::Embed() {
    if (showInPanel_)
        showInPanel_(static_cast<quintptr>(tab_->winId()));
    if (resize_) {
        const QRect frame = frame_->frameGeometry();
        resize_(frame.width() - 10, frame.height() - 105);
    }
}

void UpgradeHost::ReleaseAll() {
    showInPanel_ = nullptr;
    resize_ = nullptr;
    while (!instances_.empty()) {
        std::unique_ptr<MemoryLibrary> library = std::move(instances_.back());
        instances_.pop_back();
        auto shutdown = reinterpret_cast<vz::ShutdownProc>(library->Symbol(vz::kShutdownExport));
        if (!shutdown) {
            // Without its shutdown its objects may outlive the code: keep it loaded.
            (void)library.release();
            continue;
        }
        shutdown();
        library.reset();
    }
}

QString UpgradeHost::notice() const {
    return notice_->isHidden() ? QString() : notice_->text();
}

void UpgradeHost::ShowNotice(const QString &reason) {
    if (reason.isEmpty()) {
        notice_->clear();
        notice_->hide();
        return;
    }
    notice_->setText(QStringLiteral("固件升级工具无法加载：") + reason);
    notice_->show();
}

} // namespace tolvane
