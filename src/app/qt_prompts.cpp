#include "qt_prompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace tolvane {

namespace {
QString FilterText(const QStringList &filters) {
    return filters.join(QStringLiteral(";;"));
}
} // namespace

void QtPrompts::Information(const QString &text) {
    QMessageBox::information(owner_, owner_->windowTitle(), text);
}

void QtPrompts::PlainMessage(const QString &text) {
    // No parent: centred on the screen like the plain messages engineers know.
    QMessageBox box(QMessageBox::NoIcon, owner_->windowTitle(), text, QMessageBox::Ok);
    box.exec();
}

bool QtPrompts::AskYesNo(const QString &text) {
    QMessageBox box(QMessageBox::NoIcon, owner_->windowTitle(), text,
                    QMessageBox::Yes | QMessageBox::No, owner_);
    return box.exec() == QMessageBox::Yes;
}

void QtPrompts::ErrorReport(const QString &text) {
    QMessageBox::critical(owner_, owner_->windowTitle(), text);
}

QString QtPrompts::SaveFileName(const FileDialogRequest &request) {
    return QFileDialog::getSaveFileName(owner_, request.title, request.folder,
                                        FilterText(request.filters));
}

QString QtPrompts::OpenFileName(const FileDialogRequest &request) {
    return QFileDialog::getOpenFileName(owner_, request.title, request.folder,
                                        FilterText(request.filters));
}

} // namespace tolvane
