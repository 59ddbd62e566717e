#pragma once
// The menu "Language / 语言": the same words in both languages, so that a user who reads only
// one of them finds it. The choice is saved (src/platform/language.h) and applies from the next
// start; an explicit --lang still overrides it for one run.
class QMenuBar;
class QObject;

namespace tolvane {

struct MainWindowUi;
class Prompts;

void BuildLanguageMenu(MainWindowUi &ui, QMenuBar *bar);
void ConnectLanguageMenu(const MainWindowUi &ui, Prompts &prompts, QObject *context);

} // namespace tolvane
