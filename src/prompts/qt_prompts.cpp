#include "qt_prompts.h"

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
#include <QTimer>

namespace tolvane {

namespace {

QString FilterText(const QStringList &filters) {
    return filters.join(QStringLiteral(";;"));
}

// Whether a line may break at or next to `c` without help: blanks, and Chinese text, which
// breaks between any two characters.
bool BreaksByItself(QChar c) {
    return c.isSpace() || c.unicode() >= 0x2E80;
}

// A word longer than this many characters gets places to break.
constexpr qsizetype kLongWord = 32;

// A path or another long word offers no place to break a line, so a box showing it grows past
// the screen or cuts it off at its edge. Such a word gets zero-width spaces after each '/' and
// '\\' and, where a piece is still long, after every kLongWord characters; what the user reads
// stays the same. Shorter words, blanks and Chinese text break by themselves.
QString Breakable(const QString &text) {
    const QChar breakHere(0x200B);
    QString out;
    out.reserve(text.size() + text.size() / 8);
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype end = i;
        while (end < text.size() && !BreaksByItself(text[end]))
            ++end;
        if (end == i) {
            out += text[i++];
            continue;
        }
        const QStringView word = QStringView(text).mid(i, end - i);
        if (word.size() <= kLongWord) {
            out += word;
        } else {
            qsizetype sinceBreak = 0;
            for (const QChar c : word) {
                out += c;
                if (c == QLatin1Char('/') || c == QLatin1Char('\\') || ++sinceBreak == kLongWord) {
                    out += breakHere;
                    sinceBreak = 0;
                }
            }
        }
        i = end;
    }
    return out;
}

// A message box sizes itself to its text; a short text would cut the caption
// "Tolvane Config <version>" in the title bar, so reserve the caption's width.
int Run(QMessageBox &box) {
    box.setText(Breakable(box.text()));
    const int captionWidth = QFontMetrics(box.font()).horizontalAdvance(box.windowTitle()) + 140;
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(captionWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return box.exec();
}

// Shows every character of a password field as the chosen mask character.
class MaskStyle : public QProxyStyle {
  public:
    MaskStyle(const QString &baseStyle, QChar mask) : QProxyStyle(baseStyle), mask_(mask) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return mask_.unicode();
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

  private:
    QChar mask_;
};

// The toolkit's own, translated texts of the standard buttons.
QString StandardButtonText(QDialogButtonBox::StandardButton which) {
    QDialogButtonBox box(which);
    return box.button(which)->text();
}

// The dialog of `request`; its name and filters shown as given: "描述 (*.Par)".
QString RunFileDialog(QWidget *owner, const FileDialogRequest &request,
                      QFileDialog::AcceptMode mode) {
    QFileDialog dialog(owner, request.title, request.folder, FilterText(request.filters));
    dialog.setObjectName(request.objectName);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    if (mode == QFileDialog::AcceptSave && !request.confirmOverwrite)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

// The dialogs that wait for the user's answer; both windows' prompts name them so.
constexpr QLatin1String kQuestionBox("questionBox");
constexpr QLatin1String kPasswordQuery("PasswordQuery");

// The question or password query the keys go to now, if one is open.
QWidget *OpenQuestion() {
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && (modal->objectName() == kQuestionBox || modal->objectName() == kPasswordQuery))
        return modal;
    return nullptr;
}

// A box with an OK button, owned by `owner` (none: centred on the screen).
void ShowBox(QMessageBox::Icon icon, const QString &caption, const QString &text, QWidget *owner,
             const QString &name) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
    box.setObjectName(name);
    Run(box);
}

} // namespace

QtPrompts::QtPrompts(QWidget *owner) : owner_(owner), context_(std::make_unique<QObject>()) {}

QtPrompts::~QtPrompts() = default;

void QtPrompts::ShowOrWait(std::function<void()> show) {
    if (waiting_.empty() && !OpenQuestion()) {
        show();
        return;
    }
    waiting_.push_back(std::move(show));
    WaitForQuestion();
}

void QtPrompts::WaitForQuestion() {
    if (waitingForQuestion_)
        return;
    waitingForQuestion_ = true;
    const auto showLater = [this] {
        QTimer::singleShot(0, context_.get(), [this] { ShowWaiting(); });
    };
    if (QWidget *question = OpenQuestion())
        QObject::connect(question, &QObject::destroyed, context_.get(), showLater,
                         Qt::SingleShotConnection);
    else
        showLater(); // boxes wait behind one being shown
}

void QtPrompts::ShowWaiting() {
    waitingForQuestion_ = false;
    while (!waiting_.empty()) {
        if (OpenQuestion()) {
            WaitForQuestion();
            return;
        }
        std::function<void()> show = std::move(waiting_.front());
        waiting_.pop_front();
        show();
    }
}

void QtPrompts::Information(const QString &text) {
    ShowOrWait([this, text, caption = caption()] {
        ShowBox(QMessageBox::Information, caption, text, owner_, QStringLiteral("informationBox"));
    });
}

void QtPrompts::Message(const QString &text) {
    ShowOrWait([this, text, caption = caption()] {
        ShowBox(QMessageBox::NoIcon, caption, text, owner_, QStringLiteral("messageBox"));
    });
}

void QtPrompts::PlainMessage(const QString &text) {
    // No parent: centred on the screen like the plain messages engineers know.
    ShowOrWait([text, caption = caption()] {
        ShowBox(QMessageBox::NoIcon, caption, text, nullptr, QStringLiteral("plainBox"));
    });
}

bool QtPrompts::AskYesNo(const QString &text, const QString &caption, Default preset) {
    QMessageBox box(QMessageBox::NoIcon, captionOr(caption), text,
                    QMessageBox::Yes | QMessageBox::No, owner_);
    box.setObjectName(kQuestionBox);
    box.setDefaultButton(preset == Default::No ? QMessageBox::No : QMessageBox::Yes);
    return Run(box) == QMessageBox::Yes;
}

Prompts::Answer QtPrompts::AskYesNoCancel(const QString &text, const QString &caption) {
    QMessageBox box(QMessageBox::NoIcon, captionOr(caption), text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, owner_);
    box.setObjectName(kQuestionBox);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (Run(box)) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

void QtPrompts::ErrorReport(const QString &text) {
    ShowOrWait([this, text, caption = caption()] {
        ShowBox(QMessageBox::Critical, caption, text, owner_, QStringLiteral("errorBox"));
    });
}

void QtPrompts::Warning(const QString &text) {
    ShowOrWait([this, text, caption = caption()] {
        ShowBox(QMessageBox::Warning, caption, text, owner_, QStringLiteral("warningBox"));
    });
}

std::optional<QString> QtPrompts::Password(const QString &prompt, const QString &defaultText,
                                           QChar mask) {
    // No parent: centred on the screen.
    QDialog dialog;
    dialog.setObjectName(kPasswordQuery);
    dialog.setWindowTitle(caption());
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    // Dialog units: a quarter of the average letter width, an eighth of the letter height.
    const QFontMetrics metrics(dialog.font());
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const double unitX = metrics.horizontalAdvance(letters) / 52.0 / 4.0;
    const double unitY = metrics.height() / 8.0;
    auto x = [&](int units) { return qRound(units * unitX); };
    auto y = [&](int units) { return qRound(units * unitY); };

    auto *label = new QLabel(prompt, &dialog);
    label->setObjectName(QStringLiteral("PasswordQuery_prompt"));
    label->setWordWrap(true);
    label->setFixedWidth(x(164));
    label->move(x(8), y(8));
    label->adjustSize();

    auto *edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("PasswordQuery_edit"));
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(255);
    edit->setText(defaultText);
    edit->selectAll();
    edit->setGeometry(x(8), label->geometry().bottom() + 1 + 5, x(164), edit->sizeHint().height());
    // Created after the edit, so it is deleted after it.
    auto *style = new MaskStyle(QApplication::style()->name(), mask);
    style->setParent(&dialog);
    edit->setStyle(style);

    auto *ok = new QPushButton(StandardButtonText(QDialogButtonBox::Ok), &dialog);
    ok->setObjectName(QStringLiteral("PasswordQuery_ok"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(StandardButtonText(QDialogButtonBox::Cancel), &dialog);
    cancel->setObjectName(QStringLiteral("PasswordQuery_cancel"));
    const int buttonsTop = edit->geometry().bottom() + 1 + 15;
    ok->setGeometry(x(38), buttonsTop, x(50), y(14));
    cancel->setGeometry(x(92), buttonsTop, x(50), y(14));
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    dialog.setFixedSize(x(180), ok->geometry().bottom() + 1 + 13);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), dialog.size());
        frame.moveCenter(screen->availableGeometry().center());
        dialog.move(frame.topLeft());
    }
    edit->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return edit->text();
}

QString QtPrompts::SaveFileName(const FileDialogRequest &request) {
    return RunFileDialog(owner_, request, QFileDialog::AcceptSave);
}

QString QtPrompts::OpenFileName(const FileDialogRequest &request) {
    return RunFileDialog(owner_, request, QFileDialog::AcceptOpen);
}

} // namespace tolvane
