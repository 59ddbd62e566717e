#pragma once
// One copy of the upgrade library loaded from the program's resource "VzDLL" through the same
// memory loader the configuration program uses, with its entries looked up by name.
#include <QFile>
#include <QSet>
#include <QString>
#include <memory>

#include "app/upgrade_host.h"
#include "upgrade_lib/vz_exports.h"

namespace tolvane::testing {

struct VzInstance {
    std::unique_ptr<MemoryLibrary> library;
    vz::ShowInPanelProc showInPanel = nullptr;
    vz::ResizeProc resize = nullptr;
    vz::ShutdownProc shutdown = nullptr;

    static std::unique_ptr<VzInstance> Load(QString &error) {
        auto instance = std::make_unique<VzInstance>();
        auto loaded = LoadLibraryFromResource(QStringLiteral("VzDLL"));
        if (!loaded) {
            error = QString::fromStdString(loaded.problem().text);
            return nullptr;
        }
        instance->library = std::move(*loaded);
        instance->showInPanel = reinterpret_cast<vz::ShowInPanelProc>(
            instance->library->Symbol(vz::kShowInPanelExport));
        instance->resize =
            reinterpret_cast<vz::ResizeProc>(instance->library->Symbol(vz::kResizeExport));
        instance->shutdown =
            reinterpret_cast<vz::ShutdownProc>(instance->library->Symbol(vz::kShutdownExport));
        return instance;
    }

    // Shutdown, then unload.
    void Release() {
        if (shutdown)
            shutdown();
        library.reset();
    }
};

// How many memory files holding a copy of the library are mapped (distinct inodes).
inline int MappedLibraryCopies() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    QSet<QByteArray> inodes;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        if (!line.contains("memfd:libvz.so"))
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 4)
            inodes.insert(fields[4]);
    }
    return static_cast<int>(inodes.size());
}

} // namespace tolvane::testing
