#include "qt_prompts.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace tolvane {

namespace {

QString FilterText(const QStringList &filters) {
    return filters.join(QStringLiteral(";;"));
}

// A message box sizes itself to its text; a short text would cut the caption
// "Tolvane Config <version>" in the title bar, so reserve the caption's width.
int Run(QMessageBox &box) {
    const int captionWidth = QFontMetrics(box.font()).horizontalAdvance(box.windowTitle()) + 140;
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(captionWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return box.exec();
}

} // namespace

void QtPrompts::Information(const QString &text) {
    QMessageBox box(QMessageBox::Information, caption(), text, QMessageBox::Ok, owner_);
    box.setObjectName(QStringLiteral("informationBox"));
    Run(box);
}

void QtPrompts::PlainMessage(const QString &text) {
    // No parent: centred on the screen like the plain messages engineers know.
    QMessageBox box(QMessageBox::NoIcon, caption(), text, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("plainBox"));
    Run(box);
}

bool QtPrompts::AskYesNo(const QString &text, const QString &caption, Default preset) {
    QMessageBox box(QMessageBox::NoIcon, captionOr(caption), text,
                    QMessageBox::Yes | QMessageBox::No, owner_);
    box.setObjectName(QStringLiteral("questionBox"));
    box.setDefaultButton(preset == Default::No ? QMessageBox::No : QMessageBox::Yes);
    return Run(box) == QMessageBox::Yes;
}

void QtPrompts::ErrorReport(const QString &text) {
    QMessageBox box(QMessageBox::Critical, caption(), text, QMessageBox::Ok, owner_);
    box.setObjectName(QStringLiteral("errorBox"));
    Run(box);
}

// Filters are shown as given: "描述 (*.Par)". The save dialog overwrites without asking, as the
// engineers' tool always has.
QString QtPrompts::SaveFileName(const FileDialogRequest &request) {
    return QFileDialog::getSaveFileName(owner_, request.title, request.folder,
                                        FilterText(request.filters), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QString QtPrompts::OpenFileName(const FileDialogRequest &request) {
    return QFileDialog::getOpenFileName(owner_, request.title, request.folder,
                                        FilterText(request.filters));
}

} // namespace tolvane
