#pragma once
// Every message box, question and file dialog of the window goes through this interface, so
// that tests can script the answers and see what the user would have been shown.
#include <QString>
#include <QStringList>

namespace tolvane {

struct FileDialogRequest {
    QString title;
    QString folder;
    QStringList filters; // Qt filter strings, e.g. "*.Par|文本文件 (*.Par)"
};

class Prompts {
  public:
    virtual ~Prompts() = default;
    // Information box owned by the window, captioned with the window title.
    virtual void Information(const QString &text) = 0;
    // Plain box with an OK button, centred on the screen.
    virtual void PlainMessage(const QString &text) = 0;
    // Yes/No question without an icon; true for Yes.
    virtual bool AskYesNo(const QString &text) = 0;
    // The general error report for an error a handler did not catch.
    virtual void ErrorReport(const QString &text) = 0;
    // Empty when cancelled.
    virtual QString SaveFileName(const FileDialogRequest &request) = 0;
    virtual QString OpenFileName(const FileDialogRequest &request) = 0;
};

} // namespace tolvane
