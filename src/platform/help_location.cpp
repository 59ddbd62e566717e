#include "platform/help_location.h"

#include <QDir>
#include <QFileInfo>

namespace tolvane {

QString FindHelpDocument(const QString &programDir) {
    const QDir dir(programDir);
    const QString name = QString::fromLatin1(kHelpDocumentName);
    for (const QString &candidate :
         {dir.filePath(QStringLiteral("help/") + name),
          dir.filePath(QStringLiteral("../share/tolvane-config/help/") + name)}) {
        const QFileInfo file(candidate);
        if (file.isFile() && file.isReadable())
            return QDir::cleanPath(file.absoluteFilePath());
    }
    return QString();
}

} // namespace tolvane
