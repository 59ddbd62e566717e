// The page "命令表" inside the real configuration window: its title, the boxes' caption, the
// open dialog shared with the parameter-file load, and the editor opened by a double-click.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "app/command_page.h"
#include "app/command_table_model.h"
#include "app/new_command_dialog.h"
#include "command_page_fixture.h"
#include "support/window_fixture.h"

using namespace tolvane;

// Test class mixing QObject with WindowFixture, which provides the window, the recorded prompts,
// open(), close() and the widget lookups used below; every test slot runs against a freshly opened
// window.
class CommandPageWindowTest : public QObject, tolvane::testing::WindowFixture {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Joins a file name onto the temporary folder, so it needs init() to have created dir first.
    QString path(const char *name) { return dir->filePath(QString::fromLatin1(name)); }
    CommandPage &page() { return window->commandPage(); }

    static QByteArray readFile(const QString &file) {
        QFile in(file);
        // An unreadable file yields the bytes "<missing>", so a comparison against expected file
        // content fails visibly instead of matching an empty read.
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
    }
    static void writeFile(const QString &file, const QByteArray &bytes) {
        QFile out(file);
        // QVERIFY inside a helper returns only from the helper: a failed open records the failure
        // and skips the write, while the calling test keeps running.
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    // Loads t.par through the Open button btn12 with the dialog's answer preset, checks the one
    // record arrived unchanged, then clears the recorded prompts so later counts start from zero.
    void openTable() {
        prompts->files = {path("t.par")};
        QTest::mouseClick(w<QToolButton>("btn12"), Qt::LeftButton);
        QCOMPARE(page().table().table().size(), std::size_t(1));
        QVERIFY(!page().table().changed());
        prompts->shown.clear();
    }
    void edit() {
        // Appends a second row, leaving the table changed with two rows; the "2 行" in the question
        // text checked later depends on this count.
        page().table().AppendRecord({"新", "2", {}, "读写"}, "20");
        prompts->shown.clear();
    }

  private slots:
    // Each test gets a new window and a new temporary folder holding t.par: a [Net] section whose
    // UIP is the address checked after the parameter load, and one command record [0].
    void init() {
        open();
        dir = std::make_unique<QTemporaryDir>();
        QFile out(path("t.par"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("[Net]\nUIP=10.0.0.8\n[0]\nCmd_Order=3\nReg_Name=a\nSlave_Address=1\n"
                  "Reg_Address=10\nReg_Type=只读\n");
    }
    void cleanup() { close(); }

    void titleNamesTheFileWhileBoxesKeepTheStartUpCaption() {
        // With no file open, the title is exactly the start-up title.
        QCOMPARE(window->windowTitle(), window->StartupTitle());
        QVERIFY(&page().tableView() == w<QTableView>("lv1"));
        QCOMPARE(page().tableView().model(), static_cast<QAbstractItemModel *>(&page().table()));
        prompts->files = {path("t.par")};
        QTest::mouseClick(w<QToolButton>("btn12"), Qt::LeftButton);
        // Opening a file appends "--" and the full path to the title; the checks below show that
        // message boxes do not take this suffix.
        QCOMPARE(window->windowTitle(), window->StartupTitle() + "--" + path("t.par"));
        QCOMPARE(page().table().table().size(), std::size_t(1));

        // answerYes false declines the first box, captioned "Tolvane", shown while saving; the
        // second box is the success message, captioned with the bare start-up title.
        prompts->answerYes = false;
        prompts->shown.clear();
        QTest::mouseClick(w<QToolButton>("btn11"), Qt::LeftButton);
        QCOMPARE(prompts->shown.size(), std::size_t(2));
        QCOMPARE(prompts->shown[0].caption, QStringLiteral("Tolvane"));
        QCOMPARE(prompts->shown[1].text, QStringLiteral("保存成功！"));
        QCOMPARE(prompts->shown[1].caption, window->StartupTitle());
        // Guards the caption check above: if the start-up title itself contained "--", the
        // equality would not prove that the file suffix is absent.
        QVERIFY(!window->StartupTitle().contains(QStringLiteral("--")));
    }

    void parameterLoadSharesTheOpenDialog() {
        prompts->files = {path("t.par")};
        QTest::mouseClick(w<QToolButton>("btn12"), Qt::LeftButton);
        // The parameter-file load opens where the command table was opened, with its filter.
        prompts->files = {path("t.par")};
        // Called directly rather than through a widget; lastRequest records the folder and filters
        // of the most recent file dialog.
        window->onLoadParametersClicked();
        QCOMPARE(prompts->lastRequest.folder, path("t.par"));
        QCOMPARE(prompts->lastRequest.filters, CommandPage::ParFilters());
        QCOMPARE(w<QLineEdit>("edtModule_IP")->text(), QStringLiteral("10.0.0.8"));
        // And the command table's Open is preset with the parameter file just loaded.
        prompts->files = {QString()};
        QTest::mouseClick(w<QToolButton>("btn12"), Qt::LeftButton);
        QCOMPARE(prompts->lastRequest.folder, path("t.par"));
    }

    // Closing the window (设备 → 退出 or the title bar) with a changed table asks the same
    // question: 取消 keeps the window, 否 closes without saving, 是 saves first; a save that
    // fails keeps the window open.
    void closingWithAChangedTableAsks() {
        // The close tests need a shown, exposed window, because they assert on close() and
        // isVisible().
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QByteArray original = readFile(path("t.par"));
        auto *exit = window->findChild<QAction *>(QStringLiteral("N2"));
        using Answer = Prompts::Answer;

        // Unchanged: closes without a word.
        openTable();
        // close() returns true only when the window accepted the close.
        QVERIFY(window->close());
        QVERIFY(prompts->shown.empty());
        // Shown again so the next step starts from a visible window.
        window->show();

        edit();
        // answer3 is the reply to the three-way 是/否/取消 question; Cancel must keep the window.
        prompts->answer3 = Answer::Cancel;
        exit->trigger();
        QVERIFY(window->isVisible());
        QCOMPARE(prompts->shown.size(), std::size_t(1));
        // withCancel records that the shown box offered a cancel choice.
        QVERIFY(prompts->shown[0].withCancel);
        QVERIFY(prompts->shown[0].text.contains(QStringLiteral("退出")));

        prompts->answer3 = Answer::No;
        // Answering No lets the close through: the file on disk stays byte-identical and the
        // in-memory table keeps its two rows.
        QVERIFY(window->close());
        QVERIFY(!window->isVisible());
        QCOMPARE(readFile(path("t.par")), original);
        QCOMPARE(page().table().table().size(), std::size_t(2));

        // The named file lies in a folder that does not exist: the save fails, the window stays.
        window->show();
        // The save target is taken from the title's path after "--"; pointing it into a missing
        // folder makes the save fail.
        window->setWindowTitle(window->StartupTitle() + "--" + path("missing/t.par"));
        prompts->shown.clear();
        prompts->answer3 = Answer::Yes;
        // Declines register optimisation, so the only step left is the save itself.
        prompts->answerYes = false;
        exit->trigger();
        QVERIFY(window->isVisible());
        QCOMPARE(prompts->texts("error").size(), 1);

        // With the real path restored and answer3 still Yes, this close saves, shows the success
        // message and hides the window.
        window->setWindowTitle(window->StartupTitle() + "--" + path("t.par"));
        prompts->shown.clear();
        QVERIFY(window->close());
        QVERIFY(!window->isVisible());
        QCOMPARE(prompts->texts("plain"), QStringList{QStringLiteral("保存成功！")});
        QVERIFY(readFile(path("t.par")).contains("Reg_Name=新"));
    }

    // 打开 over a changed table asks first (是/否/取消, 取消 the default): 是 saves to the file
    // that was open and then opens, 否 drops the changes and opens, 取消 asks for no file and
    // keeps the table, the title and both files as they were.
    void openOverAChangedTableAsks_data() {
        // Columns: the reply to the question, whether u.par then replaces the table, and whether
        // t.par was written first.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("saved");
        using Answer = Prompts::Answer;
        QTest::newRow("是") << int(Answer::Yes) << true << true;
        QTest::newRow("否") << int(Answer::No) << true << false;
        QTest::newRow("取消") << int(Answer::Cancel) << false << false;
    }
    void openOverAChangedTableAsks() {
        QFETCH(int, answer);
        QFETCH(bool, opens);
        QFETCH(bool, saved);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // u.par holds one record; it must stay byte-identical in every row, because Open only
        // reads it.
        const QByteArray other = "[0]\nCmd_Order=1\nReg_Name=u\nSlave_Address=4\n"
                                 "Reg_Address=40\nReg_Type=读写\n";
        writeFile(path("u.par"), other);
        const QByteArray original = readFile(path("t.par"));
        openTable();

        // Unchanged: opens without a question.
        prompts->files = {path("t.par")};
        QTest::mouseClick(w<QToolButton>("btn12"), Qt::LeftButton);
        QCOMPARE(prompts->texts("question"), QStringList());
        QCOMPARE(prompts->texts("open").size(), 1);

        edit();
        // The reply is stored as int in the data table and cast back here.
        prompts->answer3 = Prompts::Answer(answer);
        prompts->answerYes = false; // no register optimisation while saving
        prompts->files = {path("u.par")};
        QTest::mouseClick(w<QToolButton>("btn12"), Qt::LeftButton);

        const QStringList questions = prompts->texts("question");
        // Saving shows a second question (register optimisation, declined), so Yes leaves two
        // question texts, while No and Cancel leave one.
        QCOMPARE(questions.size(), saved ? 2 : 1);
        QCOMPARE(
            questions[0],
            QStringLiteral("命令表已修改（2 行），尚未保存。打开其他文件前是否保存？\n"
                           "是：先保存；否：放弃这些修改；取消：不打开其他文件，命令表保持原样。"));
        // shown[0] is the three-way question, because edit() cleared the earlier record.
        QVERIFY(prompts->shown[0].withCancel);
        QCOMPARE(prompts->texts("open").size(), opens ? 1 : 0);
        QCOMPARE(prompts->texts("plain"),
                 saved ? QStringList{QStringLiteral("保存成功！")} : QStringList());
        QCOMPARE(readFile(path("u.par")), other);
        if (saved) {
            const QByteArray now = readFile(path("t.par"));
            // Yes writes both the original record a and the added 新 into t.par.
            QVERIFY2(now.contains("Reg_Name=a\n") && now.contains("Reg_Name=新\n"), now);
        } else {
            QCOMPARE(readFile(path("t.par")), original);
        }
        if (opens) {
            QCOMPARE(page().table().table(),
                     (CommandTable{tolvane::testing::Row("1", "u", "4", "40", "读写")}));
            QVERIFY(!page().table().changed());
            QCOMPARE(window->windowTitle(), window->StartupTitle() + "--" + path("u.par"));
        } else {
            // On Cancel, the two rows, the changed flag and the t.par title all stay.
            QCOMPARE(page().table().table().size(), std::size_t(2));
            QVERIFY(page().table().changed());
            QCOMPARE(window->windowTitle(), window->StartupTitle() + "--" + path("t.par"));
        }
    }

    // 是 over a table that names no file (it came from a module) asks where to save it; a save
    // dialog cancelled there opens nothing and keeps the table and the file that was open.
    void openAfterACancelledSaveKeepsTheTable() {
        const QByteArray original = readFile(path("t.par"));
        openTable();
        edit();
        // The title now shows a source description instead of a path, so no file is named and Yes
        // has to ask where to save.
        page().ShowTableSource(QStringLiteral("从端口1下载的命令表"));
        prompts->answer3 = Prompts::Answer::Yes;
        prompts->answerYes = false;
        // Dialog answers are taken in order: the empty first one cancels the save dialog, and the
        // t.par entry is left unused.
        prompts->files = {QString(), path("t.par")};
        QTest::mouseClick(w<QToolButton>("btn12"), Qt::LeftButton);
        QCOMPARE(prompts->texts("save").size(), 1);
        QCOMPARE(prompts->texts("open").size(), 0);
        // One entry left over proves only the save dialog was asked.
        QCOMPARE(prompts->files.size(), std::size_t(1));
        QCOMPARE(page().table().table().size(), std::size_t(2));
        QVERIFY(page().table().changed());
        QCOMPARE(readFile(path("t.par")), original);
        // A source description is joined with " – ", not the "--" used for a file path.
        QCOMPARE(window->windowTitle(),
                 window->StartupTitle() + QStringLiteral(" – 从端口1下载的命令表"));
    }

    void doubleClickEditsTheRowInTheRealEditor() {
        prompts->files = {path("t.par")};
        QTest::mouseClick(w<QToolButton>("btn12"), Qt::LeftButton);
        QTableView &lv1 = page().tableView();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Viewport coordinates of the centre of row 0, column 1; the global point is needed to
        // build the mouse events.
        const QPoint at = lv1.visualRect(page().table().index(0, 1)).center();
        const QPoint global = lv1.viewport()->mapToGlobal(at);
        TfrmNewCommand &editor = page().editor();
        // RunModal receives the steps that open the editor and the steps performed inside it; its
        // result is verified.
        QVERIFY(tolvane::testing::RunModal(
            editor,
            [&] {
                // Reproduces a real double-click: press, release, press, double-click, release,
                // sent directly to the viewport; buttons() reports the left button held for every
                // event except the releases.
                for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                          QEvent::MouseButtonPress, QEvent::MouseButtonDblClick,
                                          QEvent::MouseButtonRelease}) {
                    const bool down = type != QEvent::MouseButtonRelease;
                    QMouseEvent event(type, at, global, Qt::LeftButton,
                                      down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                    QApplication::sendEvent(lv1.viewport(), &event);
                }
            },
            [&] {
                QCOMPARE(editor.windowTitle(), QStringLiteral("编辑指令"));
                QVERIFY(editor.isModal());
                // Only the register name is changed; clicking btn1 commits the edit, as the row
                // check below confirms.
                editor.registerNameField()->setText(QStringLiteral("改"));
                QTest::mouseClick(editor.findChild<QPushButton *>(QStringLiteral("btn1")),
                                  Qt::LeftButton);
            }));
        // The other fields keep the values loaded from t.par.
        QCOMPARE(page().table().table().front(),
                 tolvane::testing::Row("0", "改", "1", "10", "只读"));
    }
};

// QTEST_MAIN creates the application and runs each private slot, calling init and cleanup around
// every test.
QTEST_MAIN(CommandPageWindowTest)
#include "test_command_page_window.moc"
