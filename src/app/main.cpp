#include <QApplication>
#include <QTextStream>
#include <cstdio>
#include <memory>
#include <string_view>

#include "app/dialogs.h"
#include "app/main_window.h"
#include "prompts/prompts.h"
#include "app/upgrade_host.h"
#include "app/window_trace.h"
#include "platform/file_version.h"
#include "platform/help_location.h"
#include "platform/translations.h"

namespace {

// A check without anyone at the screen: what a box would show goes to stderr, questions are
// answered No and file dialogs cancelled.
class ConsolePrompts : public tolvane::Prompts {
  public:
    void Information(const QString &text) override { Print(text); }
    void Message(const QString &text) override { Print(text); }
    void PlainMessage(const QString &text) override { Print(text); }
    bool AskYesNo(const QString &text, const QString &, Default) override {
        Print(text);
        return false;
    }
    void ErrorReport(const QString &text) override { Print(text); }
    std::optional<QString> Password(const QString &text, const QString &, QChar) override {
        Print(text);
        return std::nullopt;
    }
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

const char kUsage[] = "用法: tolvane-config [--self-test | --help | --version] [Qt 选项]\n"
                      "打开网关模块的配置窗口。\n"
                      "  --self-test  不显示窗口，检查安装是否完整，然后退出\n"
                      "  --help       显示本帮助并退出\n"
                      "  --version    显示版本并退出\n"
                      "也接受 Qt 自己的选项（如 -platform、-style）。\n"
                      "命令行工具是 tolvane-cli；详见 tolvane-config(1)。\n";

// --help and --version are answered before the window system is contacted, so that they work
// without a display.
int PrintAndExit(const char *argument) {
    const std::string_view option(argument);
    if (option == "--help" || option == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::printf("tolvane-config %s\n", tolvane::OwnFileVersionText().c_str());
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view option(argv[i]);
        if (option == "--help" || option == "-h" || option == "--version")
            return PrintAndExit(argv[i]);
    }
    QApplication app(argc, argv);
    // What is left once Qt took its own options: ours, or a mistake.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (const QString &argument : arguments) {
        if (argument != QLatin1String("--self-test")) {
            std::fprintf(stderr, "tolvane-config: 不认识的选项或参数 '%s'\n%s",
                         argument.toLocal8Bit().constData(), kUsage);
            return 2;
        }
    }
    tolvane::InstallChineseTranslations(app);
    if (arguments.contains(QStringLiteral("--self-test")))
        return SelfTest();
    // Before the window: its endpoint and the upgrade library it loads are traced from the start.
    const tolvane::WindowTrace trace;
    tolvane::TfrmModbusTools window;
    // Created hidden at start, shown on demand (the command editor and its picker are created
    // by the window's command page).
    tolvane::TfrmDlg frmDlg(&window);
    window.show();
    if (!trace.warning().isEmpty())
        window.prompts().Warning(trace.warning());
    return app.exec();
}
