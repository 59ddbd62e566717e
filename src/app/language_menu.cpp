/*
 * Builds the "Language / 语言" menu and handles choices made in it. BuildLanguageMenu must run
 * first, because it stores the menu and both actions in the MainWindowUi that ConnectLanguageMenu
 * then reads. It also ticks the action for the language the window shows now. Every choice is
 * saved, but a notice appears only when the choice differs from the shown language, since the
 * change takes effect at the next start.
 */
#include "language_menu.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

#include "app/main_window_ui.h"
#include "platform/language.h"
#include "prompts/prompts.h"

namespace tolvane {

namespace {

// The language the window shows now: the one whose catalogue is installed.
Language ShownLanguage() {
    // If an installed catalogue translates this caption, the text no longer equals its Chinese
    // source, so the window counts as English.
    return QTr("TfrmModbusTools", "通讯设置") == QLatin1String("通讯设置") ? Language::Chinese
                                                                           : Language::English;
}

void Choose(Language language, Prompts &prompts) {
    // The choice is saved even when it matches the shown language, so a language set by --lang for
    // this run becomes the saved one.
    SaveLanguage(language);
    if (language == ShownLanguage())
        return;
    // Said in both languages: the user may not read the one shown now.
    prompts.Information(language == Language::English
                            ? QStringLiteral("The window will be in English from the next start.\n"
                                             "界面将在下次启动时改为英文。")
                            : QStringLiteral("界面将在下次启动时改为中文。\n"
                                             "The window will be in Chinese from the next start."));
}

} // namespace

void BuildLanguageMenu(MainWindowUi &ui, QMenuBar *bar) {
    QMenu *menu = bar->addMenu(QStringLiteral("Language / 语言"));
    menu->setObjectName(QStringLiteral("N_Language"));
    ui.languageMenu = menu;
    // The group, owned by the menu, makes the two checkable actions exclusive.
    auto *group = new QActionGroup(menu);
    ui.chineseAction = menu->addAction(QStringLiteral("中文"));
    ui.chineseAction->setObjectName(QStringLiteral("N_Chinese"));
    ui.englishAction = menu->addAction(QStringLiteral("English"));
    ui.englishAction->setObjectName(QStringLiteral("N_English"));
    for (QAction *action : {ui.chineseAction, ui.englishAction}) {
        action->setCheckable(true);
        group->addAction(action);
    }
    (ShownLanguage() == Language::English ? ui.englishAction : ui.chineseAction)->setChecked(true);
}

void ConnectLanguageMenu(const MainWindowUi &ui, Prompts &prompts, QObject *context) {
    // The Prompts is captured by reference, so it must outlive context, whose destruction ends
    // these connections.
    QObject::connect(ui.chineseAction, &QAction::triggered, context,
                     [&prompts] { Choose(Language::Chinese, prompts); });
    QObject::connect(ui.englishAction, &QAction::triggered, context,
                     [&prompts] { Choose(Language::English, prompts); });
}

} // namespace tolvane
