// The page "命令表": toolbar, popup, list, Delete key, optimise, open and save with the title.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include "prompts/qt_prompts.h"
#include "command_page_fixture.h"
#include "command_table/command_file.h"

using namespace tolvane;
using namespace tolvane::testing;

// Tests the command-table page by driving a CommandPageFixture, whose scripted prompts record
// every box they show (kind, text, caption) and answer from a queue of file names and yes/no
// settings. init gives each test function and each data row a new fixture and a new temporary
// folder, and cleanup drops the fixture. The helpers click toolbar buttons by object name, read
// files back as raw bytes or through Cmd_Read_from_file, and read the window title, which names
// the current file after kPrefix and "--". Most tests load rows, then trigger a button, a popup
// action or a key, and compare the recorded boxes, the model's rows, the title and the bytes on
// disk. Two tests swap in QtPrompts and close real modal windows from a timer that runs inside
// their event loops.
class CommandPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CommandPageFixture> f;
    // Replaced in each init, so every case writes into an empty folder and the previous folder
    // goes away when its QTemporaryDir is destroyed.
    std::unique_ptr<QTemporaryDir> dir;

    // Names may hold subfolders that were never created, as in "missing/folder/t", which the
    // write-failure cases rely on.
    QString path(const char *name) const { return dir->filePath(QString::fromUtf8(name)); }
    static QByteArray read(const QString &file) {
        QFile in(file);
        // The marker keeps a file that was never created from comparing equal to one that exists
        // but is empty.
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
    }
    static void write(const QString &file, const QByteArray &bytes) {
        QFile out(file);
        // A failed QVERIFY here returns only from this helper and marks the test failed; the
        // calling test keeps running.
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    // Passes the window and the object name to the fixture's lookup, so tests address toolbar
    // buttons by their object names.
    QToolButton *button(const char *name) const { return f->w<QToolButton>(f->window.get(), name); }
    void click(const char *name) const { QTest::mouseClick(button(name), Qt::LeftButton); }
    // Parses a saved file with the same reader the application uses, so tests compare rows rather
    // than exact bytes.
    CommandTable readBack(const QString &file) const {
        CommandTable t;
        Cmd_Read_from_file(t, file.toStdString());
        return t;
    }
    // Several tests treat the title as the page's record of the current file: once a file is named
    // there, 保存 writes to it without asking.
    QString title() const { return f->window->windowTitle(); }
    // Rows (slave, register) out of order, numbered otherwise than by position.
    void loadUnordered() {
        // Worked example used below: orders 7, 8, 9 with (slave, register) A (2,5), B (1,9), C
        // (2,1). A save answered No renumbers these to 0, 1, 2 and keeps the order A, B, C. A save
        // answered Yes orders them B, C, A, that is by slave address and then by register.
        f->table().ReplaceRows(
            {Row("7", "A", "2", "5"), Row("8", "B", "1", "9"), Row("9", "C", "2", "1")});
    }

  private slots:
    // Runs before every test function and every data row.
    void init() {
        f = std::make_unique<CommandPageFixture>();
        dir = std::make_unique<QTemporaryDir>();
    }
    // Destroys the window, the page and their dialogs before the next init builds new ones; dir
    // stays until init replaces it.
    void cleanup() { f.reset(); }

    // Walks the toolbar's actions in order and records a non-button widget as "|". The expected
    // list holds nine buttons and that single separator.
    void toolbarButtonsInOrder() {
        auto *tlb1 = f->window->findChild<QToolBar *>(QStringLiteral("tlb1"));
        QStringList names, captions, hints;
        int separatorWidth = 0;
        for (QAction *action : tlb1->actions()) {
            QWidget *widget = tlb1->widgetForAction(action);
            if (auto *b = qobject_cast<QToolButton *>(widget)) {
                names << b->objectName();
                captions << b->text();
                hints << b->toolTip();
                QCOMPARE(b->size(), QSize(73, 52));
                QCOMPARE(b->iconSize(), QSize(32, 32));
                QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
                QVERIFY(!b->icon().isNull());
            } else {
                names << QStringLiteral("|");
                separatorWidth = widget->width();
            }
        }
        QCOMPARE(names, (QStringList{"btn8", "btn12", "btn4", "btn11", "btn6", "btn9", "btn10",
                                     "btn16", "|", "btn7"}));
        QCOMPARE(separatorWidth, 8);
        // The spaces around 保存 belong to the expected caption.
        QCOMPARE(captions,
                 (QStringList{"新建", "打开", "删除", "    保存    ", "另存为", "上传到端口1",
                              "从端口1下载", "上传到端口2", "从端口2下载"}));
        QCOMPARE(hints, (QStringList{"新建指令", "打开文件", "删除选定的指令行", "保存指令表",
                                     "指令表另存为", "上传数据到端口1", "从端口1下载数据",
                                     "上传数据到端口2", "从端口2下载数据"}));
    }

    // Clicking the four port buttons must show no box and must change neither the rows nor the
    // title.
    void transferButtonsDoNothingYet() {
        f->table().ReplaceRows({Row("0", "a", "1", "1")});
        for (const char *name : {"btn9", "btn10", "btn16", "btn7"})
            click(name);
        QVERIFY(f->scripted->shown.empty());
        QCOMPARE(f->table().table(), (CommandTable{Row("0", "a", "1", "1")}));
        // At start-up no file is named, so the title is kPrefix alone.
        QCOMPARE(title(), kPrefix);
    }

    // The popup is found as a child of the table view. Every entry must carry an icon, and each
    // caption holds its & mnemonic letter.
    void popupEntries() {
        auto *pm1 = f->tableView().findChild<QMenu *>(QStringLiteral("pm1"));
        QVERIFY(pm1);
        QStringList names, captions;
        for (QAction *a : pm1->actions()) {
            names << a->objectName();
            captions << a->text();
            QVERIFY(!a->icon().isNull());
        }
        QCOMPARE(names, (QStringList{"N3", "N7", "N4", "N6", "N5"}));
        QCOMPARE(captions,
                 (QStringList{"新  建 &N", "编  辑 &E", "复  制 &C ", "删  除 &D", "优  化 &O"}));
    }

    // Enter, the keypad's Enter and F2 on a selected row open the editor on that row, as a
    // double click does, and so does the popup's 编辑; without a selected row nothing opens.
    void keysAndPopupEditTheSelectedRow_data() {
        // A key value of 0 stands for the popup's 编辑 action, N7, rather than a key.
        QTest::addColumn<int>("key");
        // Keypad Enter is sent as Key_Enter together with KeypadModifier, so that row sets the
        // flag.
        QTest::addColumn<bool>("keypad");
        QTest::newRow("Enter") << int(Qt::Key_Return) << false;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true;
        QTest::newRow("F2") << int(Qt::Key_F2) << false;
        QTest::newRow("popup 编辑") << 0 << false;
    }
    void keysAndPopupEditTheSelectedRow() {
        QFETCH(int, key);
        QFETCH(bool, keypad);
        // The window is shown and exposed first so that the key clicks reach a visible view.
        f->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
        f->table().ReplaceRows(
            {Row("0", "A", "1", "5"), Row("1", "B", "1", "9"), Row("2", "C", "2", "1")});
        // press either triggers N7 or sends the key to the view. It is the action that RunModal
        // performs.
        const auto press = [&] {
            if (key == 0)
                f->tableView().findChild<QAction *>(QStringLiteral("N7"))->trigger();
            else
                QTest::keyClick(&f->tableView(), Qt::Key(key),
                                keypad ? Qt::KeypadModifier : Qt::NoModifier);
        };
        f->tableView().clearSelection();
        // With no selection, RunModal must return false, which the test takes to mean the editor
        // never opened; the reject callback only matters if it does open.
        QVERIFY(!RunModal(f->editor(), press, [&] { f->editor().reject(); }));

        f->select(1);
        // Row 1 holds B. The editor must open titled 编辑指令 with B filled in. A new name confirmed
        // with btn1 must replace only row 1's name, and the other rows must stay unchanged.
        QVERIFY(RunModal(f->editor(), press, [&] {
            QCOMPARE(f->editor().windowTitle(), QStringLiteral("编辑指令"));
            auto *name = f->ed<QLineEdit>("edtReg_Name");
            QCOMPARE(name->text(), QStringLiteral("B"));
            name->setText(QStringLiteral("压力"));
            QTest::mouseClick(f->ed<QPushButton>("btn1"), Qt::LeftButton);
        }));
        QCOMPARE(f->table().table(),
                 (CommandTable{Row("0", "A", "1", "5"), Row("1", "压力", "1", "9"),
                               Row("2", "C", "2", "1")}));
    }

    void listColumns() {
        QTableView &lv1 = f->tableView();
        const QStringList captions{"指令编号", "名称", "从站地址", "寄存器地址", "寄存器类型"};
        // Expected widths per column, in the same order as the captions.
        const int widths[] = {100, 160, 100, 100, 100};
        f->table().ReplaceRows({Row("0", "a", "1", "1")});
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(f->table().headerData(i, Qt::Horizontal, Qt::DisplayRole).toString(),
                     captions[i]);
            QCOMPARE(lv1.columnWidth(i), widths[i]);
            const auto align =
                f->table().index(0, i).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
            // Per column, the name column (index 1) must be left-aligned and not centred, and
            // every other column centred and not left-aligned.
            QCOMPARE(bool(align & Qt::AlignHCenter), i != 1);
            QCOMPARE(bool(align & Qt::AlignLeft), i == 1);
        }
        QVERIFY(lv1.showGrid());
        QCOMPARE(lv1.selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(lv1.editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(!lv1.horizontalHeader()->stretchLastSection());
        // The view uses the fixture's table directly, with no proxy, so view row indices equal
        // model rows.
        QCOMPARE(lv1.model(), static_cast<QAbstractItemModel *>(&f->table()));
    }

    // Sort and optimise must report their changes as row signals: the spy must count no
    // modelReset, and the selection must still be row 1 after each step.
    void changesAreRowSignalsNeverAReset() {
        QSignalSpy resets(&f->table(), &QAbstractItemModel::modelReset);
        loadUnordered();
        f->select(1);
        f->table().Sort();
        QCOMPARE(f->selectedRow(), 1);
        f->page->optimizeTable();
        QCOMPARE(f->selectedRow(), 1);
        QCOMPARE(resets.count(), 0);
        // Reading through the view's own model shows that the optimised order, with B first, is
        // what the view sees.
        QCOMPARE(f->tableView().model()->index(0, 1).data().toString(), QStringLiteral("B"));
    }

    // Delete with no selection removes nothing. With row 0 (A) selected, Delete removes that row
    // without any confirmation box and leaves no selection.
    void deleteKey() {
        loadUnordered();
        f->tableView().clearSelection();
        QTest::keyClick(&f->tableView(), Qt::Key_Delete);
        QCOMPARE(f->table().table().size(), std::size_t(3));

        f->select(0);
        QTest::keyClick(&f->tableView(), Qt::Key_Delete);
        // The remaining rows are renumbered from 0: B goes from 8 to 0 and C from 9 to 1.
        QCOMPARE(f->table().table(),
                 (CommandTable{Row("0", "B", "1", "9"), Row("1", "C", "2", "1")}));
        QCOMPARE(f->selectedRow(), -1);
        QVERIFY(f->scripted->shown.empty());
    }

    // With no selection, 删除 (N6), 复制 (N4) and editSelectedRow must leave three rows and no editor.
    // Once row 2 is selected, N6 removes exactly one row.
    void popupDeleteAndCopyNeedASelection() {
        loadUnordered();
        f->tableView().clearSelection();
        f->tableView().findChild<QAction *>(QStringLiteral("N6"))->trigger();
        f->tableView().findChild<QAction *>(QStringLiteral("N4"))->trigger();
        f->page->editSelectedRow();
        QCOMPARE(f->table().table().size(), std::size_t(3));
        QVERIFY(!f->editor().isVisible());
        f->select(2);
        f->tableView().findChild<QAction *>(QStringLiteral("N6"))->trigger();
        QCOMPARE(f->table().table().size(), std::size_t(2));
    }

    // C's empty slave address makes the optimisation fail. The page must show exactly one box, an
    // error.
    void popupOptimiseWithABadRowShowsTheErrorAndSavesNothing() {
        f->table().ReplaceRows({Row("0", "A", "3", "1"), Row("1", "B", "2", "1"),
                                Row("2", "C", "", "1"), Row("3", "D", "1", "1")});
        f->tableView().findChild<QAction *>(QStringLiteral("N5"))->trigger();
        QCOMPARE(f->scripted->texts("error").size(), 1);
        QCOMPARE(f->scripted->shown.size(), std::size_t(1));
        // The expected rows have A and B swapped by slave address, while C, the bad row, and D
        // after it stay where they were.
        QCOMPARE(f->table().table(),
                 (CommandTable{Row("0", "B", "2", "1"), Row("1", "A", "3", "1"),
                               Row("2", "C", "", "1"), Row("3", "D", "1", "1")}));
        QCOMPARE(f->tableView().model()->index(0, 1).data().toString(), QStringLiteral("B"));
    }

    void saveAfterStartUpAsksForAFileThenSavesToTheTitle() {
        loadUnordered();
        // The question is answered No, and the queued name "site" answers the save dialog, which
        // opens because the title names no file yet.
        f->scripted->answerYes = false;
        f->scripted->files = {path("site")};
        click("btn11");
        QCOMPARE(f->scripted->shown.size(), std::size_t(3));
        // The order must be the question (with caption "Tolvane"), then the save dialog, then the
        // success box.
        QCOMPARE(f->scripted->shown[0].kind, QStringLiteral("question"));
        QCOMPARE(f->scripted->shown[0].text, QStringLiteral("是否执行寄存器地址优化？"));
        QCOMPARE(f->scripted->shown[0].caption, QStringLiteral("Tolvane"));
        QCOMPARE(f->scripted->shown[1].kind, QStringLiteral("save"));
        QCOMPARE(f->scripted->shown[2].kind, QStringLiteral("plain"));
        QCOMPARE(f->scripted->shown[2].text, QStringLiteral("保存成功！"));
        QCOMPARE(f->scripted->lastRequest.filters, CommandPage::ParFilters());
        // The first filter matches the three spellings .par, .Par and .PAR.
        QCOMPARE(f->scripted->lastRequest.filters.first(),
                 QStringLiteral("参数文件 (*.par *.Par *.PAR)"));
        // ".par" is added to the typed name "site", and the title now names that file.
        QCOMPARE(title(), kPrefix + "--" + path("site.par"));
        // No renumbering undone, no reordering on No.
        QCOMPARE(readBack(path("site.par")),
                 (CommandTable{Row("0", "A", "2", "5"), Row("1", "B", "1", "9"),
                               Row("2", "C", "2", "1")}));

        // The second save, answered Yes, shows no dialog because the title names site.par. It
        // writes the rows in the order B, C, A, renumbered 0, 1, 2.
        f->scripted->shown.clear();
        f->scripted->answerYes = true;
        click("btn11");
        QCOMPARE(f->scripted->texts("save"), QStringList());
        QCOMPARE(f->scripted->texts("plain"), QStringList{QStringLiteral("保存成功！")});
        // Boxes keep the start-up caption although the title now names the file.
        QCOMPARE(f->scripted->shown.back().caption, kPrefix);
        QCOMPARE(title(), kPrefix + "--" + path("site.par"));
        QCOMPARE(readBack(path("site.par")),
                 (CommandTable{Row("0", "B", "1", "9"), Row("1", "C", "2", "1"),
                               Row("2", "A", "2", "5")}));
        // After saving, the open dialog is preset to the file just written.
        QCOMPARE(f->page->openDialogFile(), path("site.par"));
    }

    // A name that already ends in par, in any letter case, is kept as typed. Any other extension,
    // or none, gets ".par" added, so "a.txt" becomes "a.txt.par".
    void saveNameExtension_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("lower") << "a.par"
                               << "a.par";
        QTest::newRow("upper") << "a.PAR"
                               << "a.PAR";
        QTest::newRow("mixed") << "a.pAr"
                               << "a.pAr";
        QTest::newRow("other extension") << "a.txt"
                                         << "a.txt.par";
        QTest::newRow("none") << "a"
                              << "a.par";
    }
    void saveNameExtension() {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        loadUnordered();
        f->scripted->files = {dir->filePath(typed)};
        click("btn6");
        QCOMPARE(title(), kPrefix + "--" + dir->filePath(saved));
        // The file under the expected name must exist and read back all three loaded rows.
        QCOMPARE(readBack(dir->filePath(saved)).size(), std::size_t(3));
        QCOMPARE(f->scripted->texts("plain"), QStringList{QStringLiteral("保存成功！")});
    }

    // Every way 保存 and 另存为 reach a file ends in "保存成功！"; a cancelled dialog or a file
    // that cannot be written confirms nothing. The table's source: a file named in the title,
    // none (start-up), or a download, whose title names no file.
    void everySaveConfirmsOnlyWhatWasWritten_data() {
        QTest::addColumn<QString>("source"); // "start-up", "file", "download"
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("chosen"); // the dialog's answer; empty: cancelled
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("written"); // the file that holds the table afterwards
        // Expected entries have the form "kind text". The save dialog records empty text, so its
        // entry is "save " with a trailing space.
        const QString ask = QStringLiteral("question 是否执行寄存器地址优化？");
        const QString dialog = QStringLiteral("save ");
        const QString saved = QStringLiteral("plain 保存成功！");
        // At start-up no file is named, so 保存 asks the question, opens the dialog, and writes
        // "new" as new.par.
        QTest::newRow("保存 at start-up") << "start-up"
                                          << "btn11"
                                          << "new" << QStringList{ask, dialog, saved} << "new.par";
        // With t.par in the title, 保存 skips the dialog and overwrites t.par. The chosen answer is
        // never used.
        QTest::newRow("保存 to the titled file") << "file"
                                                 << "btn11"
                                                 << "" << QStringList{ask, saved} << "t.par";
        QTest::newRow("保存 after a download")
            << "download"
            << "btn11"
            << "dl" << QStringList{ask, dialog, saved} << "dl.par";
        // Cancelling the dialog shows no success box, and written stays empty because no file gets
        // the table.
        QTest::newRow("保存 after a download, cancelled") << "download"
                                                          << "btn11"
                                                          << "" << QStringList{ask, dialog} << "";
        QTest::newRow("另存为") << "file"
                                << "btn6"
                                << "other.par" << QStringList{ask, dialog, saved} << "other.par";
        QTest::newRow("另存为 after a download")
            << "download"
            << "btn6"
            << "dl2" << QStringList{ask, dialog, saved} << "dl2.par";
        QTest::newRow("另存为, cancelled") << "file"
                                           << "btn6"
                                           << "" << QStringList{ask, dialog} << "";
        // The missing folder turns the success box into an error, and nothing is written.
        QTest::newRow("保存 into a missing folder")
            << "start-up"
            << "btn11"
            << "missing/t" << QStringList{ask, dialog, QStringLiteral("error")} << "";
        QTest::newRow("另存为 into a missing folder")
            << "file"
            << "btn6"
            << "missing/t" << QStringList{ask, dialog, QStringLiteral("error")} << "";
    }
    void everySaveConfirmsOnlyWhatWasWritten() {
        QFETCH(QString, source);
        QFETCH(QString, button);
        QFETCH(QString, chosen);
        QFETCH(QStringList, shown);
        QFETCH(QString, written);
        // A one-row file. It must still hold exactly these bytes in every case that does not write
        // t.par.
        const QByteArray before = "[0]\nCmd_Order=0\nReg_Name=old\n";
        write(path("t.par"), before);
        // "file" names t.par in the title. "download" sets a source text that names no file.
        // "start-up" leaves the title untouched.
        if (source == QLatin1String("file"))
            f->window->setWindowTitle(kPrefix + "--" + path("t.par"));
        else if (source == QLatin1String("download"))
            f->page->ShowTableSource(QStringLiteral("从端口1下载的命令表"));
        loadUnordered();
        f->scripted->answerYes = false;
        // A single queued answer; an empty QString cancels the dialog.
        f->scripted->files = {chosen.isEmpty() ? QString() : dir->filePath(chosen)};
        click(button.toLatin1().constData());

        QStringList seen;
        for (const Shown &s : f->scripted->shown)
            seen << (s.kind == QLatin1String("error") ? s.kind : s.kind + " " + s.text);
        QCOMPARE(seen, shown);
        // The changed flag stays set when nothing was written and is cleared once a file holds the
        // three rows.
        if (written.isEmpty()) {
            QVERIFY(f->table().changed());
        } else {
            QCOMPARE(readBack(path(written.toUtf8().constData())).size(), std::size_t(3));
            QVERIFY(!f->table().changed());
        }
        if (written != QLatin1String("t.par"))
            QCOMPARE(read(path("t.par")), before);
    }

    // With an empty table, neither save button shows anything, not even the question.
    void saveOfAnEmptyTableDoesNothing() {
        click("btn11");
        click("btn6");
        QVERIFY(f->scripted->shown.empty());
    }

    // 102 rows are one more than the limit. Each save button must show a single information box
    // naming both numbers, before any question, and the file must stay untouched.
    void saveOfMoreThan101RowsIsRefusedBeforeTheQuestion() {
        write(path("t.par"), "[0]\nCmd_Order=0\n");
        f->window->setWindowTitle(kPrefix + "--" + path("t.par"));
        CommandTable rows(102, Row("0", "n", "1", "1"));
        f->table().ReplaceRows(rows);
        for (const char *name : {"btn11", "btn6"}) {
            f->scripted->shown.clear();
            click(name);
            QCOMPARE(f->scripted->shown.size(), std::size_t(1));
            QCOMPARE(f->scripted->shown[0].kind, QStringLiteral("information"));
            QVERIFY(f->scripted->shown[0].text.contains(QStringLiteral("101")));
            QVERIFY(f->scripted->shown[0].text.contains(QStringLiteral("102")));
        }
        QCOMPARE(read(path("t.par")), QByteArray("[0]\nCmd_Order=0\n"));
        // All 102 rows were loaded with order "0", so a renumbering would have made row 5 read
        // "5".
        QCOMPARE(f->table().table()[5].order, std::string("0")); // not even renumbered
    }

    void saveAsAfterOpenAlwaysAsksAndCancelKeepsTheTitle() {
        // One [Net] section and two numbered sections; the second holds only Cmd_Order.
        write(path("t.par"), "[Net]\nIP=1\n[0]\nCmd_Order=4\nReg_Name=x\nSlave_Address=2\n"
                             "Reg_Address=9\nReg_Type=读写\n[1]\nCmd_Order=8\n");
        f->scripted->files = {path("t.par")};
        click("btn12");
        // Fields missing from the file read back as an empty name and "0" for slave, register and
        // type.
        QCOMPARE(f->table().table(),
                 (CommandTable{Row("4", "x", "2", "9", "读写"), Row("8", "", "0", "0", "0")}));
        QCOMPARE(title(), kPrefix + "--" + path("t.par"));
        QCOMPARE(f->page->openDialogFile(), path("t.par"));

        f->scripted->shown.clear();
        f->scripted->answerYes = false;
        click("btn6"); // cancelled: no file left to answer
        // Answering No still renumbers before the dialog (4 and 8 become 0 and 1). The cancelled
        // dialog shows no success box.
        QCOMPARE(f->scripted->texts("save").size(), 1);
        QVERIFY(f->scripted->texts("plain").isEmpty());
        QCOMPARE(title(), kPrefix + "--" + path("t.par"));
        // The cancel keeps the title but clears the open dialog's preset file.
        QCOMPARE(f->page->openDialogFile(), QString());
        // The renumbering stays applied.
        QCOMPARE(f->table().table()[0].order, std::string("0"));
        QCOMPARE(f->table().table()[1].order, std::string("1"));

        // The next open is preset with the name the dialog was last given.
        f->page->setOpenDialogFile(path("t.par"));
        // An empty answer cancels this open. The request must carry the preset path as its folder
        // and no title, and the table must keep its two rows.
        f->scripted->files = {QString()};
        click("btn12");
        QCOMPARE(f->scripted->lastRequest.folder, path("t.par"));
        QCOMPARE(f->scripted->lastRequest.title, QString());
        QCOMPARE(f->table().table().size(), std::size_t(2));
    }

    void openOfAFileWithoutATableEmptiesItAndNamesTheFile() {
        loadUnordered();
        f->scripted->answer3 = Prompts::Answer::No; // the rows loaded above are dropped
        // The file holds only a [Net] section. Opening it must empty the table without an error
        // and name the file in the title.
        write(path("p.par"), "[Net]\nIP=1\n");
        f->scripted->files = {path("p.par")};
        click("btn12");
        QVERIFY(f->table().table().empty());
        QCOMPARE(title(), kPrefix + "--" + path("p.par"));
        QVERIFY(f->scripted->texts("error").isEmpty());
    }

    void saveThatCannotWriteShowsTheErrorAndKeepsTheTitle() {
        loadUnordered();
        f->scripted->answerYes = false;
        f->scripted->files = {path("missing/folder/t")};
        click("btn11");
        QCOMPARE(f->scripted->texts("error").size(), 1);
        // The error names the path with ".par" added, and the title stays at kPrefix because
        // nothing was saved.
        QVERIFY(f->scripted->texts("error").first().contains(path("missing/folder/t.par")));
        QVERIFY(f->scripted->texts("plain").isEmpty());
        QCOMPARE(title(), kPrefix);

        f->scripted->shown.clear();
        // The same failure happens without a dialog when the title names a file in a missing
        // folder.
        f->window->setWindowTitle(kPrefix + "--" + path("missing/t.par"));
        click("btn11");
        QCOMPARE(f->scripted->texts("error").size(), 1);
        QVERIFY(f->scripted->texts("plain").isEmpty());
    }

    void saveOptimisationErrorWritesNothing() {
        write(path("t.par"), "[0]\nCmd_Order=0\n");
        f->window->setWindowTitle(kPrefix + "--" + path("t.par"));
        // The slave address "x" makes the optimisation fail during the save. The page must show
        // one error and no success box, and the file must keep its bytes.
        f->table().ReplaceRows({Row("0", "A", "2", "1"), Row("1", "B", "x", "1")});
        click("btn11");
        QCOMPARE(f->scripted->texts("error").size(), 1);
        QVERIFY(f->scripted->texts("plain").isEmpty());
        QCOMPARE(read(path("t.par")), QByteArray("[0]\nCmd_Order=0\n"));
    }

    // Real boxes, closed by a timer from inside their own event loops.
    void saveWithRealBoxes() {
        auto prompts = std::make_unique<QtPrompts>(nullptr);
        // Replaces the fixture built by init with one that shows real QtPrompts boxes.
        f = std::make_unique<CommandPageFixture>(std::move(prompts));
        f->window->setWindowTitle(kPrefix + "--" + path("real.par"));
        loadUnordered();

        QStringList seen;
        // Each box runs its own event loop inside the click, so this timer is what fires there. It
        // polls the active modal widget every 10 ms.
        QTimer closer;
        closer.setInterval(10);
        int guard = 0;
        connect(&closer, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // 500 ticks at 10 ms is about five seconds. After that every tick only rejects
            // whatever box is open.
            if (++guard > 500) { // safety net: never hang
                if (box)
                    box->reject();
                return;
            }
            if (!box)
                return;
            // Records objectName, title, text and the icon as an int; 0 is QMessageBox::NoIcon.
            seen << box->objectName() + "|" + box->windowTitle() + "|" + box->text() + "|" +
                        QString::number(int(box->icon()));
            if (box->objectName() == QLatin1String("questionBox")) {
                // The question is answered No, so the save writes without optimising. Every other
                // box is closed with Ok.
                QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
                box->button(QMessageBox::No)->click();
            } else {
                box->button(QMessageBox::Ok)->click();
            }
        });
        closer.start();
        click("btn11");
        closer.stop();
        // No save dialog appears, because the title already names real.par.
        QCOMPARE(seen, (QStringList{"questionBox|Tolvane|是否执行寄存器地址优化？|0",
                                    "plainBox|" + kPrefix + "|保存成功！|0"}));
        QCOMPARE(readBack(path("real.par")).size(), std::size_t(3));
    }

    // The real open dialog, answered by a timer inside its own event loop.
    void openWithTheRealFileDialog() {
        // Real prompts again. The open dialog is preset to REAL.PAR, and lower.par and other.txt
        // sit beside it so the filter can be seen at work.
        f = std::make_unique<CommandPageFixture>(std::make_unique<QtPrompts>(nullptr));
        write(path("REAL.PAR"), "[0]\nCmd_Order=0\nReg_Name=r\nSlave_Address=1\nReg_Address=2\n");
        f->page->setOpenDialogFile(path("REAL.PAR"));
        write(path("lower.par"), "");
        write(path("other.txt"), "");
        QStringList filters, listed;
        QString shownFilter;
        QTimer chooser;
        chooser.setInterval(10);
        int guard = 0;
        connect(&chooser, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            // Ticks that find no dialog also count toward the 500-tick limit.
            if (!dialog) {
                ++guard;
                return;
            }
            filters = dialog->nameFilters();
            // If no combo with that name exists, shownFilter stays empty and the comparison below
            // fails.
            if (auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo")))
                shownFilter = types->itemText(0);
            if (++guard > 500) { // safety net: never hang
                dialog->reject();
                return;
            }
            // The folder is listed in the background; wait until the filter has been applied.
            auto *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
            // Both .par files must be listed before the tick reads the list; with fewer rows it
            // waits for the next tick.
            if (!list || list->model()->rowCount(list->rootIndex()) < 2)
                return;
            for (int i = 0; i < list->model()->rowCount(list->rootIndex()); ++i)
                listed << list->model()->index(i, 0, list->rootIndex()).data().toString();
            dialog->selectFile(path("REAL.PAR"));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        chooser.start();
        click("btn12");
        chooser.stop();
        QCOMPARE(filters, CommandPage::ParFilters());
        QCOMPARE(shownFilter, QStringLiteral("参数文件 (*.par *.Par *.PAR)"));
        listed.sort();
        // Only the two .par files, in different letter cases, are listed; other.txt is filtered
        // out.
        QCOMPARE(listed, (QStringList{"REAL.PAR", "lower.par"}));
        // Reg_Type is missing from the file, so it reads back as "0".
        QCOMPARE(f->table().table(), (CommandTable{Row("0", "r", "1", "2", "0")}));
        QCOMPARE(title(), kPrefix + "--" + path("REAL.PAR"));
    }
};

// QTEST_MAIN creates the QApplication and runs every private slot. The moc include is needed
// because the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(CommandPageTest)
#include "test_command_page.moc"
