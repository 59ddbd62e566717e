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
#include "platform/language.h"
#include "problem/user_text.h"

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

const char *const kUsage = tolvane::TrNoop(
    "config", "用法: tolvane-config [--self-test | --help | --version] [--lang en|zh] "
              "[Qt 选项]\n"
              "打开网关模块的配置窗口。\n"
              "  --self-test  不显示窗口，检查安装是否完整，然后退出\n"
              "  --help       显示本帮助并退出\n"
              "  --version    显示版本并退出\n"
              "  --lang L     界面语言: en 英文, zh 中文（默认: 菜单“Language / "
              "语言”所选，\n"
              "               否则按 LANGUAGE、LC_ALL、LC_MESSAGES、LANG）\n"
              "也接受 Qt 自己的选项（如 -platform、-style）。\n"
              "命令行工具是 tolvane-cli；详见 tolvane-config(1)。\n");

// The language before any window exists: --lang, else the window's saved choice, else the
// locale. --help has no application yet, so it goes by --lang and the locale alone.
tolvane::Language ChosenLanguage(const QString &code, bool withSaved) {
    if (const auto language = tolvane::LanguageFromCode(code))
        return *language;
    if (withSaved)
        if (const auto saved = tolvane::SavedLanguage())
            return *saved;
    return tolvane::LanguageFromLocale();
}

// --help and --version are answered before the window system is contacted, so that they work
// without a display.
int PrintAndExit(const char *argument, const QString &languageCode) {
    const std::string_view option(argument);
    if (option == "--help" || option == "-h") {
        // The catalogue needs an application object; this one talks to no window system.
        int argc = 1;
        char name[] = "tolvane-config";
        char *argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        tolvane::InstallLanguage(app, ChosenLanguage(languageCode, false));
        std::fputs(tolvane::Tr("config", kUsage).c_str(), stdout);
        return 0;
    }
    std::printf("tolvane-config %s\n", tolvane::OwnFileVersionText().c_str());
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    QStringList given;
    for (int i = 1; i < argc; ++i)
        given << QString::fromLocal8Bit(argv[i]);
    const QString languageCode = tolvane::TakeLanguageArgument(given);
    for (int i = 1; i < argc; ++i) {
        const std::string_view option(argv[i]);
        if (option == "--help" || option == "-h" || option == "--version")
            return PrintAndExit(argv[i], languageCode);
    }
    QApplication app(argc, argv);
    tolvane::InstallLanguage(app, ChosenLanguage(languageCode, true));
    // What is left once Qt took its own options and --lang was read: ours, or a mistake.
    QStringList arguments = QCoreApplication::arguments().mid(1);
    tolvane::TakeLanguageArgument(arguments);
    if (!languageCode.isEmpty() && !tolvane::LanguageFromCode(languageCode))
        arguments.prepend(QStringLiteral("--lang ") + languageCode);
    for (const QString &argument : arguments) {
        if (argument != QLatin1String("--self-test")) {
            std::fputs(tolvane::FormatText(
                           tolvane::Tr("config", "tolvane-config: 不认识的选项或参数 '%1'\n"),
                           {argument.toLocal8Bit().toStdString()})
                           .c_str(),
                       stderr);
            std::fputs(tolvane::Tr("config", kUsage).c_str(), stderr);
            return 2;
        }
    }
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
