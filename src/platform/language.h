#pragma once
// The language of the user texts: Chinese, the source and the default, or English from the
// embedded catalogue (translations/tolvane_en.ts).
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tolvane {

enum class Language { Chinese, English };

// A text of the Qt front ends in the language installed: QCoreApplication::translate under a
// name lupdate is told of, as the model's Tr (src/problem/user_text.h) is.
inline QString QTr(const char *context, const char *source) {
    return QCoreApplication::translate(context, source);
}

// The language the locale asks for: the first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG that is
// set and not empty decides (of LANGUAGE, its first entry): "en..." is English, anything else
// Chinese. read gives a variable's value (qEnvironmentVariable by default).
Language LanguageFromLocale(const std::function<QString(const char *)> &read =
                                [](const char *name) { return qEnvironmentVariable(name); });

// "en" or "zh" as given to --lang; nothing for any other text.
std::optional<Language> LanguageFromCode(const QString &code);
QString LanguageCode(Language language);

// Takes "--lang CODE" and "--lang=CODE" out of arguments. Returns the last code given (empty
// when none); a "--lang" without a value gives "--lang" itself, which no language accepts.
QString TakeLanguageArgument(QStringList &arguments);

// The window's saved choice ("Tolvane"/"config", key "language"); nothing when never chosen.
std::optional<Language> SavedLanguage();
void SaveLanguage(Language language);

// Installs the language's catalogues into app: for English ours (embedded in the program), for
// Chinese Qt's own Chinese texts. In both the code below the front ends translates through Qt
// from then on. Returns false when a catalogue could not be loaded.
bool InstallLanguage(QCoreApplication &app, Language language);

// Lets this copy of the user-text hook (src/problem/user_text.h) translate through the
// translators installed in the application: the upgrade library calls it for its own copy.
void UseApplicationTranslators();

} // namespace tolvane
