#include "numeric_key_filter.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

namespace tolvane {

bool AcceptNumericKey(const QString &text, int selectionStart, int selectionLength, QChar c) {
    const QString remaining = QString(text).remove(selectionStart, selectionLength);
    const char16_t u = c.unicode();
    if (u == 8 || u == 13 || u == 127)
        return true;
    if (u >= '0' && u <= '9')
        return true;
    if (u == '.')
        return !remaining.contains(QLatin1Char('.'));
    if (u == '-')
        return selectionStart == 0 && !remaining.contains(QLatin1Char('-'));
    return false;
}

bool IsNavigationKey(int key) {
    return key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

QValidator::State NumericValidator::validate(QString &input, int &) const {
    QString accepted;
    for (const QChar c : input) {
        // Each character as if typed at the end of what came before it.
        if (c.unicode() < 32 || c.unicode() == 127 ||
            !AcceptNumericKey(accepted, static_cast<int>(accepted.size()), 0, c))
            return Invalid;
        accepted += c;
    }
    return Acceptable;
}

void NumericKeyFilter::attach(QLineEdit *field) {
    field->installEventFilter(this);
    field->setValidator(new NumericValidator(field));
}

// The handler shared by the twenty numeric fields.
bool NumericKeyFilter::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *field = qobject_cast<QLineEdit *>(watched);
    auto *key = static_cast<QKeyEvent *>(event);
    // Focus navigation never reaches a field's typed-character handler.
    if (IsNavigationKey(key->key()))
        return false;
    // Keys that type no printable character (Esc, Enter, the arrows) are for the field or the
    // dialog, not characters to judge.
    const QString typed = key->text();
    if (std::none_of(typed.begin(), typed.end(), [](QChar c) { return c.isPrint(); }))
        return false;
    // Shortcuts such as Ctrl+V are commands, not typed characters.
    if (!field || key->text().isEmpty() ||
        (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier)))
        return false;
    int start = field->cursorPosition();
    int length = 0;
    if (field->hasSelectedText()) {
        start = field->selectionStart();
        length = static_cast<int>(field->selectedText().size());
    }
    for (const QChar c : key->text())
        if (!AcceptNumericKey(field->text(), start, length, c))
            return true;
    return false;
}

} // namespace tolvane
