#include <QApplication>
#include <QMessageBox>
#include <QTextStream>
#include <memory>

#include "app/dialogs.h"
#include "app/main_window.h"
#include "app/prompts.h"
#include "app/upgrade_host.h"
#include "app/window_trace.h"
#include "platform/help_location.h"
#include "platform/translations.h"

namespace {

// A check without anyone at the screen: what a box would show goes to stderr, questions are
// answered No and file dialogs cancelled.
class ConsolePrompts : public tolvane::Prompts {
  public:
    void Information(const QString &text) override { Print(text); }
    void PlainMessage(const QString &text) override { Print(text); }
    bool AskYesNo(const QString &text, const QString &, Default) override {
        Print(text);
        return false;
    }
    void ErrorReport(const QString &text) override { Print(text); }
    QString SaveFileName(const tolvane::FileDialogRequest &) override { return {}; }
    QString OpenFileName(const tolvane::FileDialogRequest &) override { return {}; }

  private:
    static void Print(const QString &text) { QTextStream(stderr) << text << '\n'; }
};

// For an installation check (the package test, an engineer on a new machine): starts the
// window, reports whether the upgrade library loaded from inside the program and where the help
// document is, and exits with 0 only when the library loaded.
int SelfTest() {
    tolvane::TfrmModbusTools window(std::make_unique<ConsolePrompts>());
    window.show();
    QApplication::processEvents();
    QTextStream out(stdout);
    const tolvane::UpgradeHost &upgrade = window.upgradeHost();
    const bool loaded = upgrade.instanceCount() > 0 && upgrade.notice().isEmpty();
    if (loaded)
        out << "upgrade library: loaded\n";
    else
        out << "upgrade library: not loaded: " << upgrade.notice() << '\n';
    const QString help = tolvane::FindHelpDocument(QCoreApplication::applicationDirPath());
    out << "help: " << (help.isEmpty() ? QStringLiteral("missing") : help) << '\n';
    return loaded ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    tolvane::InstallChineseTranslations(app);
    if (QCoreApplication::arguments().contains(QStringLiteral("--self-test")))
        return SelfTest();
    // Before the window: its endpoint and the upgrade library it loads are traced from the start.
    const tolvane::WindowTrace trace;
    tolvane::TfrmModbusTools window;
    // Created hidden at start, shown on demand (the command editor and its picker are created
    // by the window's command page).
    tolvane::TfrmDlg frmDlg(&window);
    window.show();
    if (!trace.warning().isEmpty())
        QMessageBox::warning(&window, window.windowTitle(), trace.warning());
    return app.exec();
}
