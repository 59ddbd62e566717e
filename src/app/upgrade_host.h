#pragma once
// The upgrade tab's host side: the upgrade library is carried as the resource "VzDLL", loaded
// from memory (never written to disk) and asked to show its window inside the tab.
#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

#include "upgrade_lib/vz_exports.h"

class QLabel;
class QWidget;

namespace tolvane {

// One library image loaded from memory: the bytes go into an anonymous memory file that is
// opened with dlopen("/proc/self/fd/N"). Each instance keeps its own memory file open while
// loaded, so two loads of the same bytes are two independent copies.
class MemoryLibrary {
  public:
    // nullptr with `error` set (a short Chinese text) when the image cannot be loaded.
    static std::unique_ptr<MemoryLibrary> Load(const QByteArray &image, QString &error);
    // Unloads (dlclose) and closes the memory file.
    ~MemoryLibrary();
    MemoryLibrary(const MemoryLibrary &) = delete;
    MemoryLibrary &operator=(const MemoryLibrary &) = delete;

    // The export of that exact name, or nullptr.
    void *Symbol(const char *name) const;
    // "/proc/self/fd/N", the name the library is loaded by.
    QString path() const;

  private:
    MemoryLibrary(int fd, void *handle) : fd_(fd), handle_(handle) {}
    int fd_;
    void *handle_;
};

// Why `image` cannot be a shared library of this machine, checked before the system loader
// maps it (a cut-off image would fault on first use instead); empty when it looks whole.
QString CheckLibraryImage(const QByteArray &image);

// The resource of that name (":/name") loaded from memory; nullptr with `error` set.
std::unique_ptr<MemoryLibrary> LoadLibraryFromResource(const QString &name, QString &error);

// The upgrade tab's library instances and the two entries the tab calls.
class UpgradeHost {
  public:
    // `frameWindow`: the window whose outer size sets the upgrade window's size; `tab`: the
    // page the upgrade window is shown in.
    UpgradeHost(QWidget *frameWindow, QWidget *tab);
    ~UpgradeHost();

    // Another resource than "VzDLL" for the next load (tests of broken images).
    void setResourceName(const QString &name) { resourceName_ = name; }

    // Loads a fresh instance. Earlier instances stay loaded, their windows where they are.
    // On failure the entries keep what they held and the tab shows why.
    void Load();
    // The help menu's fresh copy: the current copy is shut down and unloaded first, so that no
    // hidden copy keeps a port or a transfer; a copy with its port open (connected, or writing)
    // stays as it is and nothing is loaded. True when a fresh copy was loaded.
    bool Reload();
    // Shows the latest instance's window in the tab, sized to the frame window's outer size
    // less 10 by 105. A missing entry is never called.
    void Embed();
    // Releases every instance, newest first: shutdown, then unload.
    void ReleaseAll();

    std::size_t instanceCount() const { return instances_.size(); }
    // The text shown in the tab when the last load failed; empty otherwise.
    QString notice() const;

  private:
    void ShowNotice(const QString &reason);

    QWidget *frame_;
    QWidget *tab_;
    QString resourceName_;
    std::vector<std::unique_ptr<MemoryLibrary>> instances_; // oldest first
    vz::ShowInPanelProc showInPanel_ = nullptr;
    vz::ResizeProc resize_ = nullptr;
    QLabel *notice_ = nullptr;
};

} // namespace tolvane
