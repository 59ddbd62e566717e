/*
 * Installs the Qt base and serial-port Chinese catalogues from Qt's translation folder.
 */
#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tolvane {

bool InstallChineseTranslations(QCoreApplication &app) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool any = false;
    for (const char *catalogue : {"qtbase_zh_CN", "qtserialport_zh_CN"}) {
        // Parented to app, a translator that loaded and installed lives as long as the
        // application; the others are deleted.
        auto *translator = new QTranslator(&app);
        if (translator->load(QString::fromLatin1(catalogue), folder) &&
            QCoreApplication::installTranslator(translator))
            any = true;
        else
            delete translator;
    }
    return any;
}

} // namespace tolvane
