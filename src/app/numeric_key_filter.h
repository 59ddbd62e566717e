#pragma once
#include <QObject>
#include <QString>

class QLineEdit;

namespace tolvane {

// Whether a character typed into a numeric field is kept: digits, one ".", one leading "-",
// and the editing characters backspace, Enter and 127. `text` is the field's text, the
// selection [selectionStart, selectionStart + selectionLength) is what the character replaces.
bool AcceptNumericKey(const QString &text, int selectionStart, int selectionLength, QChar c);

// Tab and Shift+Tab move the focus; the filter lets them pass.
bool IsNavigationKey(int key);

// Filters typed characters of the numeric fields; pasted or programmatic text passes.
class NumericKeyFilter : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    void attach(QLineEdit *field);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace tolvane
