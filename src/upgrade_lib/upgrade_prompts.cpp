/*
 * Implements UpgradePrompts' modal dialogs, each run with exec and given an objectName. The three
 * message boxes share Run, which widens a box until its caption fits. The password prompt is laid
 * out by hand in dialog units and masks its text through a proxy style. Both file dialogs return
 * the first selected file, or an empty string.
 */
#include "upgrade_prompts.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>

namespace tolvane::upgrade {

namespace {

// Turns the UTF-8 source literals, such as the 是/否 button texts, into QString.
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// A box sizes itself to its text; a short text would cut the caption in the title bar.
int Run(QMessageBox &box) {
    // A spacer spanning a new bottom row makes the box at least the title's text width plus 140
    // pixels wide. For example, a title 200 pixels wide gives 340.
    const int captionWidth = QFontMetrics(box.font()).horizontalAdvance(box.windowTitle()) + 140;
    // When the box's layout is not a grid, no spacer is added and the box keeps its own width.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(captionWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return box.exec();
}

// Shows every character of a password field as the chosen mask character.
class MaskStyle : public QProxyStyle {
  public:
    // The proxy builds its base style from the style name given.
    MaskStyle(const QString &baseStyle, QChar mask) : QProxyStyle(baseStyle), mask_(mask) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override {
        // Only the password character is replaced; every other hint comes from the base style.
        if (hint == SH_LineEdit_PasswordCharacter)
            return mask_.unicode();
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

  private:
    QChar mask_;
};

// The toolkit's own, translated texts of the standard buttons.
QString StandardButtonText(QDialogButtonBox::StandardButton which) {
    // A throwaway button box holding just that button yields the toolkit's text for it.
    QDialogButtonBox box(which);
    return box.button(which)->text();
}

QString BinFilter() {
    return U("(*.bin)");
}

} // namespace

void UpgradePrompts::Message(const QString &text) {
    QMessageBox box(QMessageBox::NoIcon, caption_, text, QMessageBox::Ok, owner_);
    box.setObjectName(U("upgradeMessageBox"));
    Run(box);
}

bool UpgradePrompts::Question(const QString &text) {
    QMessageBox box(QMessageBox::Question, caption_, text, QMessageBox::Yes | QMessageBox::No,
                    owner_);
    box.setObjectName(U("upgradeQuestionBox"));
    // 否 is the default, so pressing Enter does not answer yes.
    box.setDefaultButton(QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(U("是"));
    box.button(QMessageBox::No)->setText(U("否"));
    // Any result other than Yes, including closing the box, counts as 否.
    return Run(box) == QMessageBox::Yes;
}

void UpgradePrompts::ErrorReport(const QString &text) {
    QMessageBox box(QMessageBox::Critical, caption_, text, QMessageBox::Ok, owner_);
    box.setObjectName(U("upgradeErrorBox"));
    Run(box);
}

std::optional<QString> UpgradePrompts::PasswordQuery(const QString &prompt,
                                                     const QString &defaultText, QChar mask) {
    // No parent: centred on the screen.
    QDialog dialog;
    dialog.setObjectName(U("PasswordQuery"));
    dialog.setWindowTitle(caption_);
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    // Dialog units: a quarter of the average letter width, an eighth of the letter height.
    const QFontMetrics metrics(dialog.font());
    const QString letters = U("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // For example, if the 52 letters are 312 px wide, a letter is 6 px and a unit 1.5 px, so
    // x(164) is 246. A letter height of 16 px gives 2 px per unit, so y(14) is 28.
    const double unitX = metrics.horizontalAdvance(letters) / 52.0 / 4.0;
    const double unitY = metrics.height() / 8.0;
    auto x = [&](int units) { return qRound(units * unitX); };
    auto y = [&](int units) { return qRound(units * unitY); };

    auto *label = new QLabel(prompt, &dialog);
    label->setObjectName(U("PasswordQuery_prompt"));
    label->setWordWrap(true);
    label->setFixedWidth(x(164));
    label->move(x(8), y(8));
    // The width is fixed first, so adjustSize grows only the height to fit the wrapped lines; the
    // edit is placed below however many lines there are.
    label->adjustSize();

    auto *edit = new QLineEdit(&dialog);
    edit->setObjectName(U("PasswordQuery_edit"));
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(255);
    edit->setText(defaultText);
    edit->selectAll();
    // bottom() + 1 is the first pixel below the label, so the edit starts 5 px below it.
    edit->setGeometry(x(8), label->geometry().bottom() + 1 + 5, x(164), edit->sizeHint().height());
    // Created after the edit, so it is deleted after it.
    auto *style = new MaskStyle(QApplication::style()->name(), mask);
    // Making the dialog the style's parent ties the style's lifetime to the dialog.
    style->setParent(&dialog);
    edit->setStyle(style);

    auto *ok = new QPushButton(StandardButtonText(QDialogButtonBox::Ok), &dialog);
    ok->setObjectName(U("PasswordQuery_ok"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(StandardButtonText(QDialogButtonBox::Cancel), &dialog);
    cancel->setObjectName(U("PasswordQuery_cancel"));
    // The buttons sit 15 px below the edit. OK spans units 38 to 88 and Cancel spans 92 to 142,
    // which leaves 38 units on each side of the 180-unit dialog.
    const int buttonsTop = edit->geometry().bottom() + 1 + 15;
    ok->setGeometry(x(38), buttonsTop, x(50), y(14));
    cancel->setGeometry(x(92), buttonsTop, x(50), y(14));
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    // The dialog's height ends 13 px below the buttons, and the fixed size stops resizing.
    dialog.setFixedSize(x(180), ok->geometry().bottom() + 1 + 13);
    // The dialog is centred on the primary screen's usable area; without a screen it keeps the
    // default position.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), dialog.size());
        frame.moveCenter(screen->availableGeometry().center());
        dialog.move(frame.topLeft());
    }
    edit->setFocus();
    // Cancel, Esc or closing the window gives nullopt. OK, the default button, returns the text
    // even when it is empty.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return edit->text();
}

QString UpgradePrompts::OpenBinFile(const QString &folder) {
    // Parented to the owner with an empty title, the dialog starts in `folder` and shows only
    // *.bin files.
    QFileDialog dialog(owner_, QString(), folder, BinFilter());
    dialog.setObjectName(U("dlgOpen1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // A cancelled dialog and an empty selection both give an empty string, which callers treat as
    // cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString UpgradePrompts::SaveBinFile(const QString &folder) {
    QFileDialog dialog(owner_, QString(), folder, BinFilter());
    dialog.setObjectName(U("dlgSave1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile accepts a name that does not exist yet, as a new file to save.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace tolvane::upgrade
