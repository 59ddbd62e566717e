#pragma once
// The upgrade tab's host side: the upgrade library is carried as the resource "VzDLL", loaded
// from memory (never written to disk) and asked to show its window inside the tab.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/memory_library.h"
#include "upgrade_lib/vz_exports.h"

class QLabel;
class QWidget;

namespace tolvane {

// The resource of that name (":/name") loaded from memory, or why it cannot be.
ProblemOr<std::unique_ptr<MemoryLibrary>> LoadLibraryFromResource(const QString &name);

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
    // stays as it is and nothing is loaded, so a running transfer never stops for it. The fresh
    // copy carries on the old one's log and chosen firmware file. True when it was loaded.
    bool Reload();
    // Shows the latest instance's window in the tab, sized to the frame window's outer size
    // less 10 by 105. A missing entry is never called.
    void Embed();
    // Releases every instance, newest first: shutdown, then unload.
    void ReleaseAll();

    std::size_t instanceCount() const { return instances_.size(); }
    // What the loaded copies' upgrade windows are writing or reading now, a sentence each (what
    // runs and what stopping it would leave on the module). A copy without the entry that tells
    // it (an older library) adds nothing.
    QStringList RunningTransfers() const;
    // The text shown in the tab when the last load failed; empty otherwise.
    QString notice() const;

  private:
    void ShowNotice(const QString &reason);
    // The work of `library`'s upgrade window as its block for the next copy; empty when none.
    static QByteArray SavedWork(const MemoryLibrary &library);

    QWidget *frame_;
    QWidget *tab_;
    QString resourceName_;
    std::vector<std::unique_ptr<MemoryLibrary>> instances_; // oldest first
    vz::ShowInPanelProc showInPanel_ = nullptr;
    vz::ResizeProc resize_ = nullptr;
    QLabel *notice_ = nullptr;
};

} // namespace tolvane
