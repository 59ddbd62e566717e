#pragma once
#include <QObject>
#include <QString>
#include <QValidator>

class QLineEdit;

namespace tolvane {

// Whether a character typed into a numeric field is kept: digits, one ".", one leading "-",
// and the editing characters backspace, Enter and 127. `text` is the field's text, the
// selection [selectionStart, selectionStart + selectionLength) is what the character replaces.
bool AcceptNumericKey(const QString &text, int selectionStart, int selectionLength, QChar c);

// Tab and Shift+Tab move the focus; the filter lets them pass.
bool IsNavigationKey(int key);

// The same rules for text that arrives otherwise than as a typed key (a paste, a drop, an input
// method): the whole text may hold digits, one "." and one "-" at its start.
class NumericValidator : public QValidator {
    Q_OBJECT
  public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
};

// Filters typed characters of the numeric fields (keys without a printable character, such as
// Esc, Tab or Enter, and shortcuts pass), and gives each field a NumericValidator for pasted and
// input-method text. Text set by the program is not checked.
class NumericKeyFilter : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    void attach(QLineEdit *field);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace tolvane
