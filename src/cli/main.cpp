#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "cli/cli_runner.h"
#include "platform/translations.h"

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    tolvane::InstallChineseTranslations(app);
    QTextStream out(stdout);
    QTextStream err(stderr);
    tolvane::cli::CliRunner runner(out, err);
    const int code = runner.Run(app.arguments().mid(1));
    out.flush();
    err.flush();
    return code;
}
