#pragma once
// Prompts for tests: records what the user would have seen and answers as scripted.
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

#include "prompts/prompts.h"

namespace tolvane::testing {

struct Shown {
    // "information", "message", "plain", "question", "error", "password", "save", "open"
    QString kind;
    QString text;
    QString caption;         // the box's caption; the dialog's title for file dialogs
    bool defaultNo = false;  // a question whose default button is 否
    bool withCancel = false; // a 是/否/取消 question (取消 the default)
};

class ScriptedPrompts : public Prompts {
  public:
    void Information(const QString &text) override {
        shown.push_back({"information", text, caption()});
        // Stands for the time the user takes to close a box: runs once, as a real box would,
        // with the event loop still turning.
        if (whileInformationOpen) {
            auto act = std::move(whileInformationOpen);
            whileInformationOpen = nullptr;
            act(text);
        }
    }
    void Message(const QString &text) override { shown.push_back({"message", text, caption()}); }
    void PlainMessage(const QString &text) override { shown.push_back({"plain", text, caption()}); }
    void ErrorReport(const QString &text) override { shown.push_back({"error", text, caption()}); }
    bool AskYesNo(const QString &text, const QString &caption = {},
                  Default preset = Default::Yes) override {
        shown.push_back({"question", text, captionOr(caption), preset == Default::No});
        return answerYes;
    }
    Answer AskYesNoCancel(const QString &text, const QString &caption = {}) override {
        shown.push_back({"question", text, captionOr(caption), false, true});
        return answer3;
    }
    // The next scripted entry; cancelled when none is left.
    std::optional<QString> Password(const QString &prompt, const QString &, QChar mask) override {
        shown.push_back({"password", prompt, caption()});
        lastMask = mask;
        if (passwords.empty())
            return std::nullopt;
        const QString entry = passwords.front();
        passwords.pop_front();
        return entry;
    }
    QString SaveFileName(const FileDialogRequest &request) override {
        shown.push_back({"save", request.title, request.title});
        lastRequest = request;
        return NextFile();
    }
    QString OpenFileName(const FileDialogRequest &request) override {
        shown.push_back({"open", request.title, request.title});
        lastRequest = request;
        return NextFile();
    }

    QStringList texts(const QString &kind) const {
        QStringList out;
        for (const Shown &s : shown)
            if (s.kind == kind)
                out << s.text;
        return out;
    }

    std::vector<Shown> shown;
    bool answerYes = true;
    Answer answer3 = Answer::Cancel; // the answer to 是/否/取消 questions
    std::deque<QString> files;       // answers to file dialogs; empty string = cancel
    std::deque<QString> passwords;   // answers to password queries; none left = cancelled
    QChar lastMask;
    std::function<void(const QString &)> whileInformationOpen;
    FileDialogRequest lastRequest;

  private:
    QString NextFile() {
        if (files.empty())
            return {};
        QString f = files.front();
        files.pop_front();
        return f;
    }
};

} // namespace tolvane::testing
