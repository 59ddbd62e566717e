#pragma once
#include "prompts/prompts.h"

class QWidget;

namespace tolvane {

// Real dialogs, captioned with the caption set at start-up.
class QtPrompts : public Prompts {
  public:
    explicit QtPrompts(QWidget *owner) : owner_(owner) {}
    void Information(const QString &text) override;
    void Message(const QString &text) override;
    void PlainMessage(const QString &text) override;
    bool AskYesNo(const QString &text, const QString &caption = {},
                  Default preset = Default::Yes) override;
    Answer AskYesNoCancel(const QString &text, const QString &caption = {}) override;
    void ErrorReport(const QString &text) override;
    void Warning(const QString &text) override;
    std::optional<QString> Password(const QString &prompt, const QString &defaultText,
                                    QChar mask) override;
    QString SaveFileName(const FileDialogRequest &request) override;
    QString OpenFileName(const FileDialogRequest &request) override;

  private:
    QWidget *owner_;
};

} // namespace tolvane
