/*
 * Builds and runs the command-table page: the constructor creates the model, fills the toolbar
 * from kButtons, sets up the view and its popup menu, then creates the hidden editor dialog. Most
 * actions run their work through Guarded with the prompts and act on the single row SelectedRow
 * finds. The window title carries the open file after "--", and Save reads its target back out of
 * that title, so SetTitleFile and ShowTableSource decide whether Save writes at once or asks
 * through the save dialog. openDialogFile_ holds the last name used and presets the open dialog.
 */
#include "command_page.h"

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <string_view>

#include "app/command_table_model.h"
#include "prompts/guarded.h"
#include "app/new_command_dialog.h"
#include "prompts/prompts.h"
#include "command_table/command_table.h"
#include "platform/language.h"

namespace tolvane {

namespace {

// One toolbar button. Exactly one of handler and transfer is set: a handler is connected to
// clicked, otherwise the created button is stored into the TransferButtons member that transfer
// points at.
struct ButtonSpec {
    const char *name;
    const char *caption;
    const char *hint;
    QStyle::StandardPixmap icon;
    void (CommandPage::*handler)(); // null for the transfer buttons
    // Pointer to a TransferButtons member; null for the buttons that have a handler.
    QToolButton *CommandPage::TransferButtons::*transfer;
};

using T = CommandPage::TransferButtons;
// The order here is the toolbar's order. BuildToolbar puts an 8-pixel spacer in front of btn7, and
// SP_CustomBase marks the one entry whose icon is drawn rather than taken from the style.
const ButtonSpec kButtons[] = {
    {"btn8", QT_TRANSLATE_NOOP("CommandPage", "新建"), QT_TRANSLATE_NOOP("CommandPage", "新建指令"),
     QStyle::SP_FileIcon, &CommandPage::onNewClicked, nullptr},
    {"btn12", QT_TRANSLATE_NOOP("CommandPage", "打开"),
     QT_TRANSLATE_NOOP("CommandPage", "打开文件"), QStyle::SP_DialogOpenButton,
     &CommandPage::onOpenClicked, nullptr},
    {"btn4", QT_TRANSLATE_NOOP("CommandPage", "删除"),
     QT_TRANSLATE_NOOP("CommandPage", "删除选定的指令行"), QStyle::SP_TrashIcon,
     &CommandPage::deleteSelectedRow, nullptr},
    {"btn11", QT_TRANSLATE_NOOP("CommandPage", "    保存    "),
     QT_TRANSLATE_NOOP("CommandPage", "保存指令表"), QStyle::SP_DialogSaveButton,
     &CommandPage::onSaveClicked, nullptr},
    // drawn: save with a pen
    {"btn6", QT_TRANSLATE_NOOP("CommandPage", "另存为"),
     QT_TRANSLATE_NOOP("CommandPage", "指令表另存为"), QStyle::SP_CustomBase,
     &CommandPage::onSaveAsClicked, nullptr},
    {"btn9", QT_TRANSLATE_NOOP("CommandPage", "上传到端口1"),
     QT_TRANSLATE_NOOP("CommandPage", "上传数据到端口1"), QStyle::SP_ArrowUp, nullptr,
     &T::uploadToPort1Button},
    {"btn10", QT_TRANSLATE_NOOP("CommandPage", "从端口1下载"),
     QT_TRANSLATE_NOOP("CommandPage", "从端口1下载数据"), QStyle::SP_ArrowDown, nullptr,
     &T::downloadFromPort1Button},
    {"btn16", QT_TRANSLATE_NOOP("CommandPage", "上传到端口2"),
     QT_TRANSLATE_NOOP("CommandPage", "上传数据到端口2"), QStyle::SP_ArrowUp, nullptr,
     &T::uploadToPort2Button},
    {"btn7", QT_TRANSLATE_NOOP("CommandPage", "从端口2下载"),
     QT_TRANSLATE_NOOP("CommandPage", "从端口2下载数据"), QStyle::SP_ArrowDown, nullptr,
     &T::downloadFromPort2Button},
};

// Pixel widths of the view's columns, indexed by CommandTableModel column; SetUpList reads
// kColumnCount entries, so the array must have at least that many.
const int kColumnWidths[] = {100, 160, 100, 100, 100};

// The tables hold only the untranslated texts marked by QT_TRANSLATE_NOOP; this looks each one up
// in the "CommandPage" context when it is shown.
QString S(const char *text) {
    return QTr("CommandPage", text);
}

// "Save as": the save picture with a small pen across its corner.
QIcon SaveAsIcon(const QStyle &style) {
    // The pen is drawn on a 32x32 copy of the save icon, the toolbar's icon size: a blue stroke
    // from (17,29) to (29,17), then a yellow tip continuing it down-left to (15,31).
    QPixmap picture = style.standardIcon(QStyle::SP_DialogSaveButton).pixmap(32, 32);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x20, 0x60, 0xB0), 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(17, 29), QPointF(29, 17));
    painter.setPen(QPen(QColor(0xF0, 0xC0, 0x40), 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(15, 31), QPointF(17, 29));
    return QIcon(picture);
}

} // namespace

// Order matters: table_ must exist before SetUpList makes it the view's model and before the
// editor is given it, and BuildPopup needs tableView_, set in the initializer list. The window is
// the QObject parent, so the page lives as long as the window.
CommandPage::CommandPage(QMainWindow &window, QToolBar &toolbar, QTableView &tableView,
                         Prompts &prompts, const QString &titlePrefix)
    : QObject(&window), window_(window), prompts_(prompts), titlePrefix_(titlePrefix),
      tableView_(&tableView) {
    setObjectName(QStringLiteral("commandPage"));
    table_ = new CommandTableModel(this);
    BuildToolbar(toolbar);
    SetUpList();
    BuildPopup();
    // Created once, hidden; the picker reads "CList.ini" of the folder the program started in.
    editor_ = new TfrmNewCommand(*table_, *tableView_, prompts_, QDir::currentPath(), &window);
}

QStringList CommandPage::ParFilters() {
    // Files saved on Windows often end in ".PAR" or ".Par".
    return {QTr("CommandPage", "参数文件 (*.par *.Par *.PAR)")};
}

void CommandPage::BuildToolbar(QToolBar &bar) {
    QToolBar *toolbar = &bar;
    toolbar->setIconSize(QSize(32, 32));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    for (const ButtonSpec &spec : kButtons) {
        // The spacer, named tlb1Separator, goes in just before btn7, the last entry of kButtons.
        if (std::string_view(spec.name) == "btn7") {
            auto *gap = new QWidget(toolbar);
            gap->setObjectName(QStringLiteral("tlb1Separator"));
            gap->setFixedWidth(8);
            toolbar->addWidget(gap);
        }
        auto *b = new QToolButton(toolbar);
        b->setObjectName(QString::fromLatin1(spec.name));
        b->setText(S(spec.caption));
        b->setToolTip(S(spec.hint));
        // SP_CustomBase is not used as a real standard icon here; it selects the Save-as picture
        // drawn by SaveAsIcon.
        b->setIcon(spec.icon == QStyle::SP_CustomBase ? SaveAsIcon(*window_.style())
                                                      : window_.style()->standardIcon(spec.icon));
        b->setIconSize(QSize(32, 32));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setFixedSize(73, 52);
        toolbar->addWidget(b);
        // The transfer buttons are connected by the transfer itself.
        if (spec.handler)
            connect(b, &QToolButton::clicked, this, spec.handler);
        else
            transferButtons_.*spec.transfer = b;
        // The delete button is found by its handler, not its name, so the Delete key in
        // onTableKeyUp clicks the same button the user sees.
        if (spec.handler == &CommandPage::deleteSelectedRow)
            deleteButton_ = b;
    }
}

// The view is read-only with single-row selection; rows are changed only through the editor
// dialog, reached by double click, Enter or F2. The event filter routes the view's key events to
// eventFilter.
void CommandPage::SetUpList() {
    tableView_->setModel(table_);
    tableView_->setShowGrid(true);
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView_->setWordWrap(false);
    tableView_->verticalHeader()->hide();
    // Row height is the font's line height plus 6 pixels of padding.
    tableView_->verticalHeader()->setDefaultSectionSize(tableView_->fontMetrics().height() + 6);
    tableView_->horizontalHeader()->setStretchLastSection(false);
    tableView_->horizontalHeader()->setHighlightSections(false);
    for (int i = 0; i < CommandTableModel::kColumnCount; ++i)
        tableView_->setColumnWidth(i, kColumnWidths[i]);
    tableView_->installEventFilter(this);
    connect(tableView_, &QTableView::doubleClicked, this, &CommandPage::editSelectedRow);
}

void CommandPage::BuildPopup() {
    popupMenu_ = new QMenu(tableView_);
    popupMenu_->setObjectName(QStringLiteral("pm1"));
    const struct {
        const char *name;
        const char *caption;
        QStyle::StandardPixmap icon;
        void (CommandPage::*handler)();
    } entries[] = {{"N3", QT_TRANSLATE_NOOP("CommandPage", "新  建 &N"), QStyle::SP_FileIcon,
                    &CommandPage::onMenuNewTriggered},
                   {"N7", QT_TRANSLATE_NOOP("CommandPage", "编  辑 &E"),
                    QStyle::SP_FileDialogDetailedView, &CommandPage::editSelectedRow},
                   {"N4", QT_TRANSLATE_NOOP("CommandPage", "复  制 &C "),
                    QStyle::SP_FileDialogNewFolder, &CommandPage::copySelectedRow},
                   {"N6", QT_TRANSLATE_NOOP("CommandPage", "删  除 &D"), QStyle::SP_TrashIcon,
                    &CommandPage::deleteSelectedRow},
                   {"N5", QT_TRANSLATE_NOOP("CommandPage", "优  化 &O"), QStyle::SP_BrowserReload,
                    &CommandPage::optimizeTable}};
    for (const auto &entry : entries) {
        QAction *action =
            popupMenu_->addAction(window_.style()->standardIcon(entry.icon), S(entry.caption));
        action->setObjectName(QString::fromLatin1(entry.name));
        connect(action, &QAction::triggered, this, entry.handler);
    }
    tableView_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The point arrives in viewport coordinates, so it is mapped from the viewport, not the view,
    // to place the menu under the mouse.
    connect(tableView_, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        popupMenu_->popup(tableView_->viewport()->mapToGlobal(at));
    });
}

bool CommandPage::eventFilter(QObject *watched, QEvent *event) {
    // Enter and F2 on a row edit it, as a double click does.
    if (watched == tableView_ && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The keypad modifier is masked off so that keypad Enter counts as plain; Enter with
        // Shift, Ctrl or Alt is left to the view.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                      key->key() == Qt::Key_F2)) {
            editSelectedRow();
            // Returning true consumes the key, so the view does not act on it as well.
            return true;
        }
    }
    // Auto-repeated releases are skipped, so holding Delete down deletes one row, on the final
    // release.
    if (watched == tableView_ && event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!key->isAutoRepeat())
            onTableKeyUp(key->key());
    }
    return QObject::eventFilter(watched, event);
}

// -1 when nothing is selected; with single selection there is at most one selected row.
int CommandPage::SelectedRow() const {
    const QModelIndexList rows = tableView_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// The mode is set before exec so the editor sees it when shown; exec blocks until the editor
// closes.
void CommandPage::ShowEditor(int mode) {
    editor_->mode = mode;
    editor_->exec();
}

void CommandPage::onNewClicked() {
    Guarded(prompts_, [this] { ShowEditor(TfrmNewCommand::kNew); });
}

void CommandPage::onMenuNewTriggered() {
    onNewClicked();
}

// Without a selected row, editing does nothing.
void CommandPage::editSelectedRow() {
    Guarded(prompts_, [this] {
        if (SelectedRow() >= 0)
            ShowEditor(TfrmNewCommand::kEdit);
    });
}

// Copying also needs a selected row; the editor opens in copy mode on it.
void CommandPage::copySelectedRow() {
    Guarded(prompts_, [this] {
        if (SelectedRow() >= 0)
            ShowEditor(TfrmNewCommand::kCopy);
    });
}

void CommandPage::deleteSelectedRow() {
    Guarded(prompts_, [this] {
        const int row = SelectedRow();
        if (row < 0)
            return;
        // The selection is cleared so no row stays marked at the index of the deleted one, then
        // the remaining rows are sorted again.
        table_->DeleteItem(row);
        tableView_->clearSelection();
        table_->Sort();
    });
}

// Delete goes through the button's click, so it takes exactly the path of the toolbar button.
void CommandPage::onTableKeyUp(int key) {
    if (key == Qt::Key_Delete)
        deleteButton_->click();
}

void CommandPage::optimizeTable() {
    Guarded(prompts_, [this] { table_->Optimize(); });
}

// An unchanged table, or an empty one even if changed, needs no question and lets the caller go
// on. Example: 12 changed rows and action "退出" put 12 into %1 and 退出 into each %2 of the question.
bool CommandPage::SettleChangedTable(const QString &action) {
    if (!table_->changed() || table_->table().empty())
        return true;
    const QString question =
        QTr("CommandPage", "命令表已修改（%1 行），尚未保存。%2前是否保存？\n"
                           "是：先保存；否：放弃这些修改；取消：不%2，命令表保持原样。")
            .arg(table_->table().size())
            .arg(action);
    switch (prompts_.AskYesNoCancel(question)) {
    case Prompts::Answer::Yes: {
        // A save that was cancelled or failed drops nothing.
        bool saved = false;
        // Save runs inside Guarded, so a write that throws leaves saved false and the caller
        // stops.
        Guarded(prompts_, [&] { saved = Save(); });
        return saved;
    }
    case Prompts::Answer::No:
        return true;
    case Prompts::Answer::Cancel:
        break;
    }
    return false;
}

// The transfer buttons are filled in by the constructor, so this must come after it. When
// unavailable, each tooltip is the normal hint, a line break, then reason.
void CommandPage::SetSecondPortAvailable(bool available, const QString &reason) {
    const struct {
        QToolButton *button;
        const char *hint;
    } port2[] = {
        {transferButtons_.uploadToPort2Button, QT_TRANSLATE_NOOP("CommandPage", "上传数据到端口2")},
        {transferButtons_.downloadFromPort2Button,
         QT_TRANSLATE_NOOP("CommandPage", "从端口2下载数据")}};
    for (const auto &b : port2) {
        b.button->setEnabled(available);
        b.button->setToolTip(available ? S(b.hint) : S(b.hint) + QLatin1Char('\n') + reason);
    }
}

void CommandPage::ShowTableSource(const QString &source) {
    // No "--" here: 保存 takes what follows it for the file to write.
    window_.setWindowTitle(titlePrefix_ + QStringLiteral(" – ") + source);
}

// A cancelled open dialog returns an empty name and leaves table and title as they were. The name
// is remembered before reading, so a read that throws still presets the next open dialog, while
// the title keeps its old file.
void CommandPage::onOpenClicked() {
    Guarded(prompts_, [this] {
        if (!SettleChangedTable(QTr("CommandPage", "打开其他文件")))
            return;
        const QString file = prompts_.OpenFileName(
            {QString(), openDialogFile_, ParFilters(), QStringLiteral("dlgOpen1")});
        if (file.isEmpty())
            return;
        openDialogFile_ = file;
        table_->ReadFromFile(file.toStdString());
        SetTitleFile(file);
    });
}

// An empty table stops the save without a message. Sorting is always done before writing; the
// address optimization only when the user answers yes.
bool CommandPage::PrepareSave() {
    const std::size_t rows = table_->table().size();
    if (rows == 0)
        return false;
    if (rows > kMaxFileRows) {
        // The file holds sections "0" to "100" only; the rest could never be read back.
        prompts_.Information(QTr("CommandPage",
                                 "指令表有 %1 行，而文件最多只能保存 101 "
                                 "行，保存后无法完整读回。请删除多余的指令行后再保存。")
                                 .arg(rows));
        return false;
    }
    table_->Sort();
    if (prompts_.AskYesNo(QTr("CommandPage", "是否执行寄存器地址优化？"),
                          QStringLiteral("Tolvane")))
        table_->Optimize();
    return true;
}

void CommandPage::onSaveClicked() {
    Guarded(prompts_, [this] { Save(); });
}

bool CommandPage::Save() {
    if (!PrepareSave())
        return false;
    const QString title = window_.windowTitle();
    // The target is everything after the first "--". Example: prefix "Tolvane" and title
    // "Tolvane--D:/a.par" give "D:/a.par"; a title set by ShowTableSource has no "--", so the
    // target is empty and the save dialog is asked.
    const qsizetype mark = title.indexOf(QLatin1String("--"));
    const QString target = mark >= 0 ? title.mid(mark + 2) : QString();
    // The remembered name follows the target even when it is empty.
    openDialogFile_ = target;
    if (!target.isEmpty()) {
        WriteTable(target);
        ConfirmSaved();
        return true;
    }
    return SaveThroughDialog();
}

void CommandPage::onSaveAsClicked() {
    Guarded(prompts_, [this] {
        if (!PrepareSave())
            return;
        // The remembered name is cleared, and the save dialog is opened without a preset name, so
        // Save as always asks afresh.
        openDialogFile_.clear();
        SaveThroughDialog();
    });
}

bool CommandPage::SaveThroughDialog() {
    QString file =
        prompts_.SaveFileName({QString(), QString(), ParFilters(), QStringLiteral("dlgSave1")});
    if (file.isEmpty())
        return false;
    // The extension check ignores case: "a.Par" is kept, "a" becomes "a.par", and "a.txt" becomes
    // "a.txt.par".
    if (file.right(4).toUpper() != QLatin1String(".PAR"))
        file += QStringLiteral(".par");
    // If the write throws, the title, the remembered name and the confirmation are all left
    // undone.
    WriteTable(file);
    SetTitleFile(file);
    openDialogFile_ = file;
    ConfirmSaved();
    return true;
}

void CommandPage::WriteTable(const QString &file) {
    // A file that cannot be written throws here, naming it: nothing after this runs.
    table_->WriteToFile(file.toStdString());
    // The table counts as unchanged only once the write has returned.
    table_->MarkUnchanged();
}

void CommandPage::ConfirmSaved() {
    // Every way a table reaches its file says so, whether the name came from the title or
    // from the dialog: a user who typed a new name must not be left guessing.
    prompts_.PlainMessage(QTr("CommandPage", "保存成功！"));
}

void CommandPage::SetTitleFile(const QString &file) {
    // Save searches the title for exactly this "--" to find its target file.
    window_.setWindowTitle(titlePrefix_ + QStringLiteral("--") + file);
}

} // namespace tolvane
