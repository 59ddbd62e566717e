#pragma once
class QCoreApplication;

namespace tolvane {

// Loads Qt's own Chinese texts (standard buttons, file dialogs, system error texts) so that the
// user never meets English inside a Chinese tool. Returns false when they are not installed.
bool InstallChineseTranslations(QCoreApplication &app);

} // namespace tolvane
