// The file calls of file_system.h on Windows: wide (UTF-16) paths, Win32 error codes mapped to
// errno numbers, a replace by MoveFileExW after FlushFileBuffers.
#include "paramfile/file_system.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "paramfile/utf16_win32.h"

namespace tolvane::fs {

namespace {

// The attributes a replacement takes over from the file it replaces.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

int ErrnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_NO_UNICODE_TRANSLATION:
        return EILSEQ;
    default:
        return EIO;
    }
}

int LastErrno() {
    return ErrnoOf(::GetLastError());
}

class Handle {
  public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (valid())
            ::CloseHandle(h_);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    // Closes now so that a failing close can be reported.
    bool close() {
        const HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return ::CloseHandle(h) != 0;
    }

  private:
    HANDLE h_;
};

// Opens what is at the path for `access` without following it anywhere it could block: a
// folder opens too (backup semantics), so that it can be told apart from a missing file.
HANDLE Open(const std::wstring &path, DWORD access) {
    return ::CreateFileW(path.c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

struct Examined {
    int error = 0;
    FileType type = FileType::Other;
    long long size = 0;
    DWORD attributes = 0;
};

// What the open handle is: a disk file or folder, a character device (NUL, COM1, the console)
// or a pipe (named pipes, and sockets).
Examined ExamineHandle(HANDLE h) {
    Examined e;
    ::SetLastError(NO_ERROR);
    const DWORD kind = ::GetFileType(h);
    if (kind == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
        e.error = LastErrno();
        return e;
    }
    if (kind == FILE_TYPE_CHAR) {
        e.type = FileType::Device;
        return e;
    }
    if (kind == FILE_TYPE_PIPE) {
        e.type = FileType::Fifo;
        return e;
    }
    if (kind != FILE_TYPE_DISK)
        return e;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) {
        e.error = LastErrno();
        return e;
    }
    e.attributes = info.dwFileAttributes;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        e.type = FileType::Folder;
        return e;
    }
    e.type = FileType::Regular;
    e.size = static_cast<long long>((static_cast<unsigned long long>(info.nFileSizeHigh) << 32) |
                                    info.nFileSizeLow);
    return e;
}

bool WriteAll(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(h, bytes.data(), chunk, &written, nullptr))
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

std::atomic<unsigned> tempCounter{0};

} // namespace

FileContent ReadWhole(const std::string &path, std::size_t maxBytes) {
    FileContent file;
    const std::optional<std::wstring> wide = win32::Utf16FromUtf8(path);
    if (!wide) {
        file.error = EILSEQ;
        return file;
    }
    const Handle h(Open(*wide, GENERIC_READ));
    if (!h.valid()) {
        file.error = LastErrno();
        return file;
    }
    file.opened = true;
    const Examined e = ExamineHandle(h.get());
    if (e.error != 0) {
        file.error = e.error;
        return file;
    }
    file.type = e.type;
    file.size = e.size;
    file.attributes.readOnly = (e.attributes & FILE_ATTRIBUTE_READONLY) != 0;
    file.attributes.kept[0] = e.attributes & kKeptAttributes;
    if (file.type != FileType::Regular || static_cast<unsigned long long>(e.size) > maxBytes)
        return file;

    const std::size_t cap = maxBytes == kNoLimit ? maxBytes : maxBytes + 1;
    std::string &bytes = file.bytes;
    bytes.resize(static_cast<std::size_t>(e.size));
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            // The file may have grown since it was examined: read on up to the limit.
            if (bytes.size() >= cap)
                break;
            bytes.resize(bytes.size() + std::min<std::size_t>(cap - bytes.size(), 16384));
        }
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(h.get(), bytes.data() + done, want, &got, nullptr)) {
            file.error = LastErrno();
            bytes.clear();
            return file;
        }
        if (got == 0)
            break;
        done += got;
    }
    bytes.resize(done);
    return file;
}

std::string FollowLink(const std::string &path) {
    // Symbolic links need a privilege to make on Windows and are rare in the folders users save
    // to; MoveFileExW replaces a link itself with the file.
    return path;
}

int ReplaceWhole(const std::string &path, std::string_view bytes, const FileAttributes *replaced) {
    const std::optional<std::wstring> finalPath = win32::Utf16FromUtf8(path);
    if (!finalPath)
        return EILSEQ;
    if (replaced != nullptr) {
        if (const int err = WriteAccess(path))
            return err;
    }

    const std::size_t slash = finalPath->find_last_of(L"\\/:");
    const std::wstring folder =
        slash == std::wstring::npos ? std::wstring() : finalPath->substr(0, slash + 1);
    const std::wstring base =
        slash == std::wstring::npos ? *finalPath : finalPath->substr(slash + 1);

    std::wstring tempPath;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
        tempPath = folder + L"." + base + L".tmp-" + std::to_wstring(::GetCurrentProcessId()) +
                   L"-" + std::to_wstring(tempCounter.fetch_add(1));
        created = ::CreateFileW(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS &&
            ::GetLastError() != ERROR_ALREADY_EXISTS)
            return LastErrno();
    }
    if (created == INVALID_HANDLE_VALUE)
        return EEXIST;

    Handle h(created);
    auto fail = [&](int err) {
        if (h.valid())
            h.close();
        ::DeleteFileW(tempPath.c_str());
        return err;
    };
    if (!WriteAll(h.get(), bytes) || !::FlushFileBuffers(h.get()))
        return fail(LastErrno());
    if (!h.close())
        return fail(LastErrno());
    if (replaced != nullptr && replaced->kept[0] != 0 &&
        !::SetFileAttributesW(tempPath.c_str(), replaced->kept[0]))
        return fail(LastErrno());
    // Either name then holds a complete file; WRITE_THROUGH returns once the rename is on the
    // disk.
    if (!::MoveFileExW(tempPath.c_str(), finalPath->c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail(LastErrno());
    return 0;
}

PathInfo Examine(const std::string &path) {
    PathInfo info;
    const std::optional<std::wstring> wide = win32::Utf16FromUtf8(path);
    if (!wide) {
        info.error = EILSEQ;
        return info;
    }
    // No access asked for: only what the file is, never its content.
    const Handle h(Open(*wide, 0));
    if (!h.valid()) {
        info.error = LastErrno();
        return info;
    }
    const Examined e = ExamineHandle(h.get());
    info.error = e.error;
    info.type = e.type;
    info.readOnly = (e.attributes & FILE_ATTRIBUTE_READONLY) != 0;
    return info;
}

int WriteAccess(const std::string &path) {
    const std::optional<std::wstring> wide = win32::Utf16FromUtf8(path);
    if (!wide)
        return EILSEQ;
    const Handle h(Open(*wide, GENERIC_WRITE));
    return h.valid() ? 0 : LastErrno();
}

int CreateAccess(const std::string &folder) {
    const std::optional<std::wstring> wide = win32::Utf16FromUtf8(folder);
    if (!wide)
        return EILSEQ;
    // Windows has no access() that reads the folder's permissions: a file made and deleted at
    // once answers for them.
    const bool separated = !wide->empty() && (wide->back() == L'\\' || wide->back() == L'/');
    const std::wstring probe = *wide + (separated ? L"" : L"\\") + L".write-check-" +
                               std::to_wstring(::GetCurrentProcessId()) + L"-" +
                               std::to_wstring(tempCounter.fetch_add(1));
    const Handle h(::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return h.valid() ? 0 : LastErrno();
}

std::string ParentFolder(const std::string &path) {
    const auto slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
    // "C:\name" lies in "C:\", "\name" in "\".
    if (slash == 0 || (slash == 2 && path[1] == ':'))
        return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

} // namespace tolvane::fs
