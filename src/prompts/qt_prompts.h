#pragma once
#include "prompts/prompts.h"

#include <deque>
#include <functional>
#include <memory>

class QObject;
class QWidget;

namespace tolvane {

// Real dialogs, captioned with the caption set at start-up.
//
// A box with only an OK button (a transfer's result, an error) that comes while a question or
// the password query is open - this window's or the other's: the program and the upgrade
// library share one event loop - waits until it is answered, and shows then, in order. Shown at
// once it would lie on top of the question and take the key meant for it. Such a box returns
// at once when it waits.
class QtPrompts : public Prompts {
  public:
    explicit QtPrompts(QWidget *owner);
    ~QtPrompts() override;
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
    // Runs `show` now, or after the open question and the boxes that wait before it.
    void ShowOrWait(std::function<void()> show);
    // Waits for the open question to close, then shows what waits.
    void WaitForQuestion();
    void ShowWaiting();

    QWidget *owner_;
    std::deque<std::function<void()>> waiting_;
    bool waitingForQuestion_ = false;
    // What a wait is connected through: it goes with these prompts.
    std::unique_ptr<QObject> context_;
};

} // namespace tolvane
