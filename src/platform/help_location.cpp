/*
 * Finds the help page for a program folder, trying the build-tree path before the installed share
 * path.
 */
#include "platform/help_location.h"

#include <QDir>
#include <QFileInfo>

namespace tolvane {

QString FindHelpDocument(const QString &programDir) {
    const QDir dir(programDir);
    for (const QString &candidate :
         {dir.filePath(QStringLiteral("help/index.html")),
          dir.filePath(QStringLiteral("../share/tolvane-config/help/index.html"))}) {
        const QFileInfo file(candidate);
        // A hit is returned with cleanPath folding the installed candidate's "../" into a plain
        // absolute path.
        if (file.isFile() && file.isReadable())
            return QDir::cleanPath(file.absoluteFilePath());
    }
    return QString();
}

} // namespace tolvane
