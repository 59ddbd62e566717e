/*
 * Picks the user-text language from the command line, the saved setting or the locale, and
 * installs the matching translation catalogue into the application. LanguageFromCode and
 * LanguageCode convert between the two forms, so the saved value and --lang accept the same "en"
 * and "zh".
 */
#include "language.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTranslator>

#include "platform/translations.h"
#include "problem/user_text.h"

// The catalogue compiled from translations/tolvane_en.ts, as a resource of the program.
static void InitCatalogueResource() {
    // Registers the embedded catalogue so that ":/i18n/tolvane_en.qm" resolves; the macro sits in
    // a global function because it may not be used inside a namespace.
    Q_INIT_RESOURCE(tolvane_catalogue);
}

namespace tolvane {

namespace {

const char kSettingsKey[] = "language";

bool IsEnglish(const QString &value) {
    return value.startsWith(QLatin1String("en"));
}

} // namespace

Language LanguageFromLocale(const std::function<QString(const char *)> &read) {
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        QString value = read(name);
        if (value.isEmpty())
            continue;
        // Only LANGUAGE's first entry counts, so "en_GB:zh" gives "en_GB", hence English. Once one
        // variable is non-empty, the later ones are never consulted.
        if (QLatin1String(name) == QLatin1String("LANGUAGE"))
            value = value.section(QLatin1Char(':'), 0, 0);
        return IsEnglish(value) ? Language::English : Language::Chinese;
    }
    return Language::Chinese;
}

std::optional<Language> LanguageFromCode(const QString &code) {
    if (code == QLatin1String("en"))
        return Language::English;
    if (code == QLatin1String("zh"))
        return Language::Chinese;
    return std::nullopt;
}

QString LanguageCode(Language language) {
    return language == Language::English ? QStringLiteral("en") : QStringLiteral("zh");
}

QString TakeLanguageArgument(QStringList &arguments) {
    QString code;
    for (int i = 0; i < arguments.size();) {
        const QString &argument = arguments[i];
        if (argument.startsWith(QLatin1String("--lang="))) {
            code = argument.mid(7);
            arguments.removeAt(i);
        } else if (argument == QLatin1String("--lang")) {
            // When "--lang" is last, it takes itself as the code and only it is removed. Otherwise
            // it and the following word are removed, and i stays put to read the next argument.
            code = i + 1 < arguments.size() ? arguments[i + 1] : argument;
            arguments.remove(i, i + 1 < arguments.size() ? 2 : 1);
        } else {
            ++i;
        }
    }
    return code;
}

std::optional<Language> SavedLanguage() {
    const QSettings settings(QStringLiteral("Tolvane"), QStringLiteral("config"));
    return LanguageFromCode(settings.value(QLatin1String(kSettingsKey)).toString());
}

void SaveLanguage(Language language) {
    QSettings settings(QStringLiteral("Tolvane"), QStringLiteral("config"));
    settings.setValue(QLatin1String(kSettingsKey), LanguageCode(language));
}

bool InstallLanguage(QCoreApplication &app, Language language) {
    UseApplicationTranslators();
    if (language == Language::Chinese)
        return InstallChineseTranslations(app);
    InitCatalogueResource();
    // Parented to app, so the application owns it once it is installed; it is deleted below when
    // loading or installing fails.
    auto *translator = new QTranslator(&app);
    if (translator->load(QStringLiteral(":/i18n/tolvane_en.qm")) &&
        QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    return false;
}

} // namespace tolvane
