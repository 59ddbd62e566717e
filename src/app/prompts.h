#pragma once
// Every message box, question and file dialog of the window goes through this interface, so
// that tests can script the answers and see what the user would have been shown.
#include <QString>
#include <QStringList>

namespace tolvane {

struct FileDialogRequest {
    QString title;
    QString folder;
    QStringList filters; // Qt filter strings, e.g. "文本文件 (*.Par)"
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
    // Plain box with an OK button, centred on the screen.
    virtual void PlainMessage(const QString &text) = 0;
    // Which button Enter presses in a question.
    enum class Default { Yes, No };
    // Yes/No question without an icon; true for Yes. An empty caption means caption().
    virtual bool AskYesNo(const QString &text, const QString &caption = {},
                          Default preset = Default::Yes) = 0;
    // The general error report for an error a handler did not catch.
    virtual void ErrorReport(const QString &text) = 0;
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
