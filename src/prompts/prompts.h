#pragma once
// Every message box, question, password query and file dialog of the configuration window and
// of the upgrade window goes through this interface, so that tests can script the answers and
// see what the user would have been shown. Both windows build the same Qt implementation in.
#include <QChar>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolvane {

struct FileDialogRequest {
    QString title;
    QString folder;
    QStringList filters; // Qt filter strings, e.g. "文本文件 (*.Par)"
    QString objectName;  // the dialog's design name, e.g. "dlgOpen1"
    // Save dialogs of the configuration window overwrite without asking, as the engineers'
    // tool always has; the read-back dialog asks.
    bool confirmOverwrite = false;
};

class Prompts {
  public:
    virtual ~Prompts() = default;

    // The caption of every box: the window title made at start-up, never the title that a file
    // name was later appended to.
    void setCaption(const QString &caption) { caption_ = caption; }
    const QString &caption() const { return caption_; }

    // Information box owned by the window.
    virtual void Information(const QString &text) = 0;
    // Box without an icon with an OK button, owned by the window.
    virtual void Message(const QString &text) = 0;
    // Box without an icon with an OK button, centred on the screen.
    virtual void PlainMessage(const QString &text) = 0;
    // Which button Enter presses in a question.
    enum class Default { Yes, No };
    // Yes/No question without an icon; true for Yes. An empty caption means caption().
    virtual bool AskYesNo(const QString &text, const QString &caption = {},
                          Default preset = Default::Yes) = 0;
    enum class Answer { Yes, No, Cancel };
    // Yes/No/Cancel question without an icon, Cancel the default (Enter and Escape keep
    // everything as it is). A prompt that cannot ask anyone answers Cancel.
    virtual Answer AskYesNoCancel(const QString &text, const QString &caption = {}) {
        (void)text;
        (void)caption;
        return Answer::Cancel;
    }
    // The general error report for an error a handler did not catch.
    virtual void ErrorReport(const QString &text) = 0;
    // A warning box owned by the window: something the user should know that stops nothing
    // (e.g. a trace that cannot be written). Prompts without a warning of their own inform.
    virtual void Warning(const QString &text) { Information(text); }
    // A masked one-line entry ("PasswordQuery") with `defaultText` selected, at most 255
    // characters; nullopt when cancelled or closed.
    virtual std::optional<QString> Password(const QString &prompt, const QString &defaultText,
                                            QChar mask) = 0;
    // Empty when cancelled.
    virtual QString SaveFileName(const FileDialogRequest &request) = 0;
    virtual QString OpenFileName(const FileDialogRequest &request) = 0;

  protected:
    QString captionOr(const QString &caption) const {
        return caption.isEmpty() ? caption_ : caption;
    }

  private:
    QString caption_;
};

} // namespace tolvane
