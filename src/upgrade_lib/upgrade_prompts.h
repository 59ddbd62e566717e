#pragma once
// The upgrade window's dialogs: message boxes, the password prompt and the file dialogs, all
// captioned with the window's caption text. Each dialog carries an objectName, so that a test
// driving the library loaded from memory can find the open one and answer it.
#include <QString>
#include <optional>

class QWidget;

namespace tolvane::upgrade {

class UpgradePrompts {
  public:
    explicit UpgradePrompts(QWidget *owner) : owner_(owner) {}

    void setCaption(const QString &caption) { caption_ = caption; }
    const QString &caption() const { return caption_; }

    // OK box without an icon ("upgradeMessageBox").
    void Message(const QString &text);
    // A 是/否 question ("upgradeQuestionBox"), 否 the default; true for 是.
    bool Question(const QString &text);
    // The error report for an action that ended with an error ("upgradeErrorBox").
    void ErrorReport(const QString &text);
    // The password prompt ("PasswordQuery"): masked with `mask`, default text selected.
    // nullopt when cancelled or closed.
    std::optional<QString> PasswordQuery(const QString &prompt, const QString &defaultText,
                                         QChar mask);
    // The firmware file ("dlgOpen1"), starting in `folder`; empty when cancelled.
    QString OpenBinFile(const QString &folder);
    // The read-back file ("dlgSave1"), starting in `folder`; empty when cancelled.
    QString SaveBinFile(const QString &folder);

  private:
    QWidget *owner_;
    QString caption_;
};

} // namespace tolvane::upgrade
