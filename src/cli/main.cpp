#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "cli/cli_runner.h"
#include "platform/language.h"

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    // The language is needed before the command line is checked, so that its errors are in it;
    // the parser itself refuses a --lang it does not know (in the locale's language).
    QStringList rest = arguments;
    const auto chosen = tolvane::LanguageFromCode(tolvane::TakeLanguageArgument(rest));
    tolvane::InstallLanguage(app, chosen.value_or(tolvane::LanguageFromLocale()));
    QTextStream out(stdout);
    QTextStream err(stderr);
    tolvane::cli::CliRunner runner(out, err);
    const int code = runner.Run(arguments);
    out.flush();
    err.flush();
    return code;
}
