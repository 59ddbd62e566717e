// The command editor TfrmNewCommand and the picker TfrmCommandList on the offscreen platform.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "app/command_list_dialog.h"
#include "app/numeric_key_filter.h"
#include "command_page_fixture.h"
#include "protocol/module_params.h"

using namespace tolvane;
using namespace tolvane::testing;

// Records the keys that reach a widget.
class KeySpy : public QObject {
  public:
    // Key codes in arrival order; only KeyPress events are recorded, so key releases and every
    // other event leave the list unchanged.
    QList<int> pressed;

  protected:
    // Watches without consuming: returning false lets each event go on to the widget, so the spy
    // never changes what the field receives.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::KeyPress)
            pressed << static_cast<QKeyEvent *>(event)->key();
        return false;
    }
};

// init() gives each test slot a fresh CommandPageFixture and cleanup() drops it, so table rows,
// recorded prompts and editor texts do not leak between slots; the two picker tests replace it
// mid-test so that CList.ini is read from a temporary directory.
class CommandEditorTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CommandPageFixture> f;

    // Looks a line edit up in the editor by its design name; the fixture's lookup stops the whole
    // run with qFatal when the name is missing, so a renamed widget fails loudly rather than as a
    // null dereference.
    QLineEdit *field(const char *name) { return f->ed<QLineEdit>(name); }
    // Fills the four editable fields and the type combo in one step; `type` is the combo index, 0
    // for the first item and 1 for the second, as layoutAndNames pins them.
    void fill(const char *slave, const char *name, const char *reg, const char *len, int type) {
        field("edtSlave_Address")->setText(QString::fromUtf8(slave));
        field("edtReg_Name")->setText(QString::fromUtf8(name));
        field("edtReg_Address")->setText(QString::fromUtf8(reg));
        field("edtCon_Len")->setText(QString::fromUtf8(len));
        f->ed<QComboBox>("cbbReg_Type")->setCurrentIndex(type);
    }
    // OK and Cancel are pressed with a mouse click, so the button's clicked signal and the
    // validation behind it run as they would for a user.
    void ok() { QTest::mouseClick(f->ed<QPushButton>("btn1"), Qt::LeftButton); }
    void cancel() { QTest::mouseClick(f->ed<QPushButton>("btn2"), Qt::LeftButton); }

  private slots:
    // QtTest calls init before and cleanup after every private slot, and once per data row for the
    // data-driven slots.
    void init() { f = std::make_unique<CommandPageFixture>(); }
    void cleanup() { f.reset(); }

    // Pins the editor's design: a fixed size (minimum equals maximum), the group and label
    // captions, the buddy links, a read-only order field, a two-item combo that cannot be edited,
    // and the picker's title, size and Tool flag.
    void layoutAndNames() {
        TfrmNewCommand &e = f->editor();
        QVERIFY(!e.isVisible());
        QCOMPARE(e.size(), QSize(343, 509));
        QCOMPARE(e.minimumSize(), e.maximumSize());
        QCOMPARE(f->ed<QGroupBox>("grpCommand")->title(), QStringLiteral("通讯参数"));
        const struct {
            const char *label, *text, *buddy;
        } labels[] = {{"lblCmd_Order", "指令序号：", "edtCmd_Order"},
                      {"lblSlave_Address", "从站地址：", "edtSlave_Address"},
                      {"lblReg_Name", "寄存器名称：", "edtReg_Name"},
                      {"lblReg_Address", "寄存器地址：", "edtReg_Address"},
                      {"lblCon_Len", "连续长度：", "edtCon_Len"},
                      {"lblReg_Type", "寄存器类型：", "cbbReg_Type"}};
        // Each label's buddy must be its named field, so the label's mnemonic moves the focus
        // there.
        for (const auto &l : labels) {
            auto *label = f->ed<QLabel>(l.label);
            QCOMPARE(label->text(), QString::fromUtf8(l.text));
            QCOMPARE(label->buddy()->objectName(), QString::fromLatin1(l.buddy));
        }
        // The order field is both disabled and read-only: the page derives the number, the user
        // never types it.
        QVERIFY(!field("edtCmd_Order")->isEnabled());
        QVERIFY(field("edtCmd_Order")->isReadOnly());
        auto *type = f->ed<QComboBox>("cbbReg_Type");
        QVERIFY(!type->isEditable());
        QCOMPARE(type->count(), 2);
        QCOMPARE(type->itemText(0), QStringLiteral("只读"));
        QCOMPARE(type->itemText(1), QStringLiteral("读写"));
        QCOMPARE(f->ed<QPushButton>("btn1")->text(), QStringLiteral("确  定 [&O]"));
        QCOMPARE(f->ed<QPushButton>("btn2")->text(), QStringLiteral("取  消 [&C]"));
        QCOMPARE(f->ed<QPushButton>("btn3")->text(), QStringLiteral("..."));
        // No "CList.ini" where the tests run: the picker has nothing, and "..." stays hidden.
        QVERIFY(f->ed<QPushButton>("btn3")->isHidden());
        // The picker exists before anything shows it, so its window settings can be checked while
        // hidden.
        QCOMPARE(e.picker().windowTitle(), QStringLiteral("选择指令"));
        QCOMPARE(e.picker().size(), QSize(1059, 500));
        QVERIFY(e.picker().windowFlags().testFlag(Qt::Tool));
    }

    // New on an empty table with length 3 from register 100 appends three rows, copying the slave,
    // name and type into each.
    void newAppendsARunOfRows() {
        // RunModal returns false when the dialog never became visible, so QVERIFY also catches an
        // opening path that skipped the modal dialog.
        QVERIFY(RunModal(
            f->editor(), [&] { f->page->onNewClicked(); },
            [&] {
                QCOMPARE(f->editor().windowTitle(), QStringLiteral("新建指令"));
                // With no rows the next order number is "0" and the length starts at "1".
                QCOMPARE(field("edtCmd_Order")->text(), QStringLiteral("0"));
                QCOMPARE(field("edtCon_Len")->text(), QStringLiteral("1"));
                QVERIFY(field("edtCon_Len")->isEnabled());
                fill("1", "温度", "100", "3", 1);
                ok();
            }));
        QVERIFY(!f->editor().isVisible());
        // Worked trace: length "3" at register "100" gives registers 100, 101 and 102, numbered 0,
        // 1 and 2.
        QCOMPARE(f->table().table(), (CommandTable{Row("0", "温度", "1", "100", "读写"),
                                                   Row("1", "温度", "1", "101", "读写"),
                                                   Row("2", "温度", "1", "102", "读写")}));
    }

    void newShowsTheNextNumberAndSelectsTheLastRow() {
        // The order numbers 3 and 4 differ from the positions 0 and 1, which shows which of them
        // drives the next number.
        f->table().ReplaceRows({Row("3", "a", "1", "1"), Row("4", "b", "1", "2")});
        f->select(0);
        // Filling before the opening proves that New clears what an earlier showing left behind.
        fill("9", "old", "9", "9", 1);
        QVERIFY(RunModal(
            f->editor(), [&] { f->page->onMenuNewTriggered(); },
            [&] {
                // One past the last row's number (4 + 1 = 5), not the row count 2.
                QCOMPARE(field("edtCmd_Order")->text(), QStringLiteral("5"));
                // New moves the selection to the last row before the dialog shows.
                QCOMPARE(f->selectedRow(), 1);
                QCOMPARE(field("edtSlave_Address")->text(), QString());
                QCOMPARE(field("edtReg_Name")->text(), QString());
                QCOMPARE(field("edtReg_Address")->text(), QString());
                QCOMPARE(f->ed<QComboBox>("cbbReg_Type")->currentIndex(), 0);
                cancel();
            }));
        // Cancel adds nothing, and the selection stays where New put it.
        QCOMPARE(f->table().table().size(), std::size_t(2));
        QCOMPARE(f->selectedRow(), 1);
    }

    void newAfterABadLastNumberStillOpens() {
        // A previous showing left the title "复制指令".
        f->table().ReplaceRows({Row("0", "a", "1", "1")});
        // Copy followed by Cancel leaves the window title of that opening behind.
        f->select(0);
        QVERIFY(RunModal(
            f->editor(), [&] { f->page->copySelectedRow(); }, [&] { cancel(); }));
        // A last order number "x1" that is not a number must not stop New from opening.
        f->table().ReplaceRows({Row("x1", "a", "1", "1")});
        f->scripted->shown.clear();
        QVERIFY(RunModal(
            f->editor(), [&] { f->page->onNewClicked(); },
            [&] {
                // Exactly one error prompt, naming the bad text "x1".
                QCOMPARE(f->scripted->texts("error").size(), 1);
                QVERIFY(f->scripted->texts("error").first().contains(QStringLiteral("x1")));
                // The order field stays empty and the title keeps the previous opening's caption.
                QCOMPARE(field("edtCmd_Order")->text(), QString());
                QCOMPARE(f->editor().windowTitle(), QStringLiteral("复制指令"));
                fill("2", "n", "5", "1", 0);
                ok();
            }));
        // After OK the whole table is numbered by position, so "x1" becomes "0" and the new row
        // gets "1".
        QCOMPARE(f->table().table(),
                 (CommandTable{Row("0", "a", "1", "1"), Row("1", "n", "2", "5", "只读")}));
    }

    void copyAppendsAtTheEndWhateverIsSelected() {
        // Five rows share the number "0" and only row 2 differs, so any value copied from
        // elsewhere would show.
        CommandTable six;
        for (int i = 0; i < 6; ++i)
            six.push_back(Row("0", "r", "1", "0"));
        six[2] = Row("2", "源", "7", "40", "读写");
        // Row 2 is selected; the copy still goes to the end of the table.
        f->table().ReplaceRows(six);
        f->select(2);
        QVERIFY(RunModal(
            f->editor(), [&] { f->page->copySelectedRow(); },
            [&] {
                QCOMPARE(f->editor().windowTitle(), QStringLiteral("复制指令"));
                // The copy is numbered 6, one past the sixth row, while its fields come from the
                // selected row 2.
                QCOMPARE(field("edtCmd_Order")->text(), QStringLiteral("6"));
                QCOMPARE(field("edtReg_Name")->text(), QStringLiteral("源"));
                QCOMPARE(field("edtSlave_Address")->text(), QStringLiteral("7"));
                QCOMPARE(field("edtReg_Address")->text(), QStringLiteral("40"));
                QCOMPARE(f->ed<QComboBox>("cbbReg_Type")->currentIndex(), 1);
                QVERIFY(field("edtCon_Len")->isEnabled());
                // Length 2 turns the copy into a run of two rows at registers 40 and 41.
                field("edtCon_Len")->setText(QStringLiteral("2"));
                ok();
            }));
        const CommandTable &t = f->table().table();
        QCOMPARE(t.size(), std::size_t(8));
        QCOMPARE(t[6], Row("6", "源", "7", "40", "读写"));
        QCOMPARE(t[7], Row("7", "源", "7", "41", "读写"));
        // The source row stays unchanged at index 2.
        QCOMPARE(t[2], Row("2", "源", "7", "40", "读写"));
        QCOMPARE(f->selectedRow(), 2); // inserting rows keeps the selection where it was
    }

    void editReplacesTheRowSelectedWhenTheDialogOpened() {
        // Opened from a file: the numbers are not the positions. "5" would name no row.
        f->table().ReplaceRows(
            {Row("5", "a", "1", "1"), Row("0", "b", "1", "2"), Row("3", "c", "1", "3")});
        f->select(0);
        QVERIFY(RunModal(
            f->editor(), [&] { f->page->editSelectedRow(); },
            [&] {
                QCOMPARE(f->editor().windowTitle(), QStringLiteral("编辑指令"));
                // Editing shows the row's own number and a length fixed at "1", disabled, so an
                // edit never grows the table.
                QCOMPARE(field("edtCmd_Order")->text(), QStringLiteral("5"));
                QCOMPARE(field("edtCon_Len")->text(), QStringLiteral("1"));
                QVERIFY(!field("edtCon_Len")->isEnabled());
                field("edtReg_Name")->setText(QStringLiteral("新名"));
                // "007" is kept as typed: the stored register is the text, not a reformatted
                // number.
                field("edtReg_Address")->setText(QStringLiteral("007"));
                ok();
            }));
        // Row 0 is replaced in place and all rows are numbered by position again (5, 0, 3 become
        // 0, 1, 2).
        QCOMPARE(f->table().table(),
                 (CommandTable{Row("0", "新名", "1", "007"), Row("1", "b", "1", "2"),
                               Row("2", "c", "1", "3")}));
        QCOMPARE(f->selectedRow(), 0);
    }

    // Opening row 0 puts the combo on index 1; row 1's type text "0" matches neither item, so the
    // combo keeps index 1 and OK writes the second item's text into row 1.
    void editOfATypeZeroRowKeepsTheListsEntry() {
        f->table().ReplaceRows({Row("0", "a", "1", "1", "读写"), Row("1", "b", "1", "2", "0")});
        f->select(0);
        QVERIFY(RunModal(
            f->editor(), [&] { f->page->editSelectedRow(); }, [&] { cancel(); }));
        f->select(1);
        QVERIFY(RunModal(
            f->editor(), [&] { f->page->editSelectedRow(); },
            [&] {
                QCOMPARE(f->ed<QComboBox>("cbbReg_Type")->currentIndex(), 1);
                ok();
            }));
        QCOMPARE(f->table().table()[1], Row("1", "b", "1", "2", "读写"));
    }

    void editWithABadNumberChangesOnlyTheSelectedRow() {
        // A row numbered "zz" can still be edited: one error is shown on opening, and OK replaces
        // only that row.
        f->table().ReplaceRows({Row("0", "a", "1", "1"), Row("zz", "b", "1", "2")});
        f->select(1);
        QVERIFY(RunModal(
            f->editor(), [&] { f->page->editSelectedRow(); },
            [&] {
                QCOMPARE(f->scripted->texts("error").size(), 1);
                fill("4", "x", "9", "1", 0);
                ok();
            }));
        // The replaced row is numbered 1 by its position.
        QCOMPARE(f->table().table(),
                 (CommandTable{Row("0", "a", "1", "1"), Row("1", "x", "4", "9")}));
    }

    // Cancel after changing every field leaves the table exactly as it was.
    void cancelChangesNothing() {
        f->table().ReplaceRows({Row("0", "a", "1", "1")});
        f->select(0);
        QVERIFY(RunModal(
            f->editor(), [&] { f->page->editSelectedRow(); },
            [&] {
                fill("4", "x", "9", "1", 1);
                cancel();
            }));
        QCOMPARE(f->table().table(), (CommandTable{Row("0", "a", "1", "1")}));
    }

    // Each data row gives the bad register or length, how the error names it (an empty text has a
    // phrase of its own, a lone minus is quoted) and the label the message starts with.
    void invalidNumbersOnOkKeepTheDialogOpen_data() {
        QTest::addColumn<QString>("reg");
        QTest::addColumn<QString>("len");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("label");
        QTest::newRow("empty register") << ""
                                        << "1"
                                        << "空文本"
                                        << "寄存器地址：";
        QTest::newRow("minus register") << "-"
                                        << "1"
                                        << "“-”"
                                        << "寄存器地址：";
        QTest::newRow("decimal register") << "1.5"
                                          << "2"
                                          << "1.5"
                                          << "寄存器地址：";
        QTest::newRow("empty length") << "1"
                                      << ""
                                      << "空文本"
                                      << "连续长度：";
        QTest::newRow("decimal length") << "1"
                                        << "1.5"
                                        << "1.5"
                                        << "连续长度：";
    }
    // OK with a register or length that is not a whole number shows one error, starting with that
    // field's label and naming the text, keeps the dialog open and adds no row.
    void invalidNumbersOnOkKeepTheDialogOpen() {
        QFETCH(QString, reg);
        QFETCH(QString, len);
        QFETCH(QString, named);
        QFETCH(QString, label);
        QVERIFY(RunModal(
            f->editor(), [&] { f->page->onNewClicked(); },
            [&] {
                fill("1", "n", "0", "1", 0);
                field("edtReg_Address")->setText(reg);
                field("edtCon_Len")->setText(len);
                ok();
                // A dialog still visible after the click means OK refused to accept.
                QVERIFY(f->editor().isVisible());
                QCOMPARE(f->scripted->texts("error").size(), 1);
                QVERIFY2(f->scripted->texts("error").first().contains(named),
                         qPrintable(f->scripted->texts("error").first()));
                QVERIFY2(f->scripted->texts("error").first().startsWith(label),
                         qPrintable(f->scripted->texts("error").first()));
                cancel();
            }));
        QVERIFY(f->table().table().empty());
    }

    // The run may fill the table up to 255 rows, not beyond: a typo of 99999999 is refused
    // with a message and the dialog stays open.
    void lengthIsBoundedByTheTable_data() {
        // `existing` rows are in the table before the run; `after` is the row count the test
        // expects.
        QTest::addColumn<int>("existing");
        QTest::addColumn<QString>("len");
        QTest::addColumn<int>("after");
        // Worked: 0 + 99999999 exceeds 255 and is refused; 250 + 6 = 256 is refused; 250 + 5 = 255
        // is accepted.
        QTest::newRow("typo") << 0 << "99999999" << 0;
        QTest::newRow("one too many") << 250 << "6" << 250;
        QTest::newRow("up to the limit") << 250 << "5" << 255;
    }
    void lengthIsBoundedByTheTable() {
        QFETCH(int, existing);
        QFETCH(QString, len);
        QFETCH(int, after);
        CommandTable rows;
        // Each row gets order and register `i`; the new run starts at register 1000.
        for (int i = 0; i < existing; ++i)
            rows.push_back(Row(std::to_string(i).c_str(), "a", "1", std::to_string(i).c_str()));
        f->table().ReplaceRows(rows);
        QVERIFY(RunModal(
            f->editor(), [&] { f->page->onNewClicked(); },
            [&] {
                fill("1", "n", "1000", qPrintable(len), 0);
                ok();
                // Only a refused run keeps the dialog open; an accepted run has already closed it,
                // so there is nothing to cancel.
                if (f->editor().isVisible()) {
                    QCOMPARE(f->scripted->texts("information").size(), 1);
                    QVERIFY2(f->scripted->texts("information")[0].contains(
                                 QStringLiteral("最多 255 行")),
                             qPrintable(f->scripted->texts("information")[0]));
                    cancel();
                }
            }));
        QCOMPARE(f->table().table().size(), std::size_t(after));
    }

    // A value the row frame cannot carry is refused on OK, naming its range, before the row
    // enters the table; the dialog stays open with the caret in that field.
    void valuesThatDoNotFitAreRefused_data() {
        // `message` is the exact information text expected, and `focus` names the field that
        // should hold the caret after a refusal.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("slave");
        QTest::addColumn<QString>("reg");
        QTest::addColumn<QString>("len");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::addColumn<QString>("focus");
        // The mode decides whether the dialog opens through New or through Edit of the selected
        // row.
        const int n = TfrmNewCommand::kNew, e = TfrmNewCommand::kEdit;
        // Slave 255 and register 65535 are the largest values that fit, and are accepted.
        QTest::newRow("new at the limits") << n << "255"
                                           << "65535"
                                           << "1"
                                           << ""
                                           << "";
        QTest::newRow("new slave 256") << n << "256"
                                       << "1"
                                       << "1"
                                       << "从站地址 256 超出范围：模块只能保存 0–255。"
                                       << "edtSlave_Address";
        QTest::newRow("new slave -1") << n << "-1"
                                      << "1"
                                      << "1"
                                      << "从站地址 -1 超出范围：模块只能保存 0–255。"
                                      << "edtSlave_Address";
        QTest::newRow("new register 65536") << n << "1"
                                            << "65536"
                                            << "1"
                                            << "寄存器地址 65536 超出范围：模块只能保存 0–65535。"
                                            << "edtReg_Address";
        QTest::newRow("new register -1") << n << "1"
                                         << "-1"
                                         << "1"
                                         << "寄存器地址 -1 超出范围：模块只能保存 0–65535。"
                                         << "edtReg_Address";
        // Worked: from 65533 a run of 3 covers 65533, 65534 and 65535, all within range.
        QTest::newRow("run up to 65535") << n << "1"
                                         << "65533"
                                         << "3"
                                         << ""
                                         << "";
        // From 65534 a run of 3 would reach 65536, so the whole run is refused, its first and last
        // address named.
        QTest::newRow("run past 65535")
            << n << "1"
            << "65534"
            << "3"
            << "连续 3 个寄存器地址 65534 到 65536 超出范围：模块只能保存 0–65535。"
            << "edtReg_Address";
        // Edit mode has no run rows: its length stays fixed at 1.
        QTest::newRow("edit at the limits") << e << "255"
                                            << "65535"
                                            << "1"
                                            << ""
                                            << "";
        QTest::newRow("edit slave 256") << e << "256"
                                        << "1"
                                        << "1"
                                        << "从站地址 256 超出范围：模块只能保存 0–255。"
                                        << "edtSlave_Address";
        QTest::newRow("edit register 65536") << e << "1"
                                             << "65536"
                                             << "1"
                                             << "寄存器地址 65536 超出范围：模块只能保存 0–65535。"
                                             << "edtReg_Address";
    }
    void valuesThatDoNotFitAreRefused() {
        QFETCH(int, mode);
        QFETCH(QString, slave);
        QFETCH(QString, reg);
        QFETCH(QString, len);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        const CommandTable before{Row("0", "a", "1", "1")};
        f->table().ReplaceRows(before);
        f->select(0);
        QVERIFY(RunModal(
            f->editor(),
            [&] {
                // Row 0 is selected first, so Edit opens on it; New ignores the selection and
                // appends.
                if (mode == TfrmNewCommand::kEdit)
                    f->page->editSelectedRow();
                else
                    f->page->onNewClicked();
            },
            [&] {
                fill(qPrintable(slave), "n", qPrintable(reg), "1", 0);
                // The length can only be changed for New, since Edit disables the field.
                if (mode == TfrmNewCommand::kNew)
                    field("edtCon_Len")->setText(len);
                ok();
                // An accepted value closes the dialog on OK, so the checks below apply only to
                // refusals.
                if (message.isEmpty())
                    return;
                QVERIFY(f->editor().isVisible());
                QCOMPARE(f->scripted->texts("information"), QStringList{message});
                // The caret must be in the field whose value was refused.
                QCOMPARE(QApplication::focusWidget(), field(qPrintable(focus)));
                cancel();
            }));
        if (!message.isEmpty()) {
            // A refusal leaves the table exactly as it was before the opening.
            QCOMPARE(f->table().table(), before);
            return;
        }
        // An accepted value shows no prompt at all.
        QVERIFY(f->scripted->shown.empty());
        // Edit replaced row 0, and New appended at index 1.
        const CommandRow &row = f->table().table()[mode == TfrmNewCommand::kEdit ? 0 : 1];
        QCOMPARE(row.slaveAddress, slave.toStdString());
        QCOMPARE(row.regAddress, reg.toStdString());
    }

    void lengthBelowOneAddsNothing_data() {
        QTest::addColumn<QString>("len");
        QTest::newRow("zero") << "0";
        QTest::newRow("negative") << "-2";
    }
    // Length 0 or below closes the dialog on OK with nothing added and no prompt, even though the
    // register text is not a number.
    void lengthBelowOneAddsNothing() {
        QFETCH(QString, len);
        QVERIFY(RunModal(
            f->editor(), [&] { f->page->onNewClicked(); },
            [&] {
                fill("1", "n", "not a number either", "1", 0);
                field("edtCon_Len")->setText(len);
                ok();
            }));
        QVERIFY(!f->editor().isVisible());
        QVERIFY(f->table().table().empty());
        QVERIFY(f->scripted->shown.empty());
    }

    // Cancel keeps the texts of the last showing: the copied name "a" and the number 1 given to
    // the copy.
    void fieldsKeepTheirTextBetweenShowings() {
        f->table().ReplaceRows({Row("0", "a", "1", "1")});
        f->select(0);
        QVERIFY(RunModal(
            f->editor(), [&] { f->page->copySelectedRow(); }, [&] { cancel(); }));
        QCOMPARE(field("edtReg_Name")->text(), QStringLiteral("a"));
        QCOMPARE(field("edtCmd_Order")->text(), QStringLiteral("1"));
    }

    // Typed characters in the three numeric fields, the selection being what they replace.
    void keyFilter_data() {
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selLength");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("after");
        // Each row gives the field, its starting text, the selection or caret position, the typed
        // key and the text expected afterwards.
        QTest::newRow("digit") << "edtReg_Address"
                               << "12" << 2 << 0 << "3"
                               << "123";
        QTest::newRow("letter refused") << "edtReg_Address"
                                        << "12" << 2 << 0 << "a"
                                        << "12";
        QTest::newRow("minus after digit refused") << "edtReg_Address"
                                                   << "1" << 1 << 0 << "-"
                                                   << "1";
        // A minus is allowed only into an empty field or at its start.
        QTest::newRow("minus into empty field") << "edtSlave_Address"
                                                << "" << 0 << 0 << "-"
                                                << "-";
        QTest::newRow("second minus refused") << "edtSlave_Address"
                                              << "-" << 0 << 0 << "-"
                                              << "-";
        QTest::newRow("second dot refused") << "edtCon_Len"
                                            << "1.5" << 3 << 0 << "."
                                            << "1.5";
        // A key is judged against the text it would leave: replacing the only dot with a dot
        // leaves a single dot, so it is accepted.
        QTest::newRow("dot replacing a dot") << "edtReg_Address"
                                             << "1.5" << 0 << 3 << "."
                                             << ".";
        QTest::newRow("minus replacing a minus") << "edtReg_Address"
                                                 << "-12" << 0 << 3 << "-"
                                                 << "-";
        // With the caret at position 0, a minus goes in front of the digits.
        QTest::newRow("minus before digits") << "edtReg_Address"
                                             << "12" << 0 << 0 << "-"
                                             << "-12";
    }
    void keyFilter() {
        QFETCH(QString, fieldName);
        QFETCH(QString, text);
        QFETCH(int, selStart);
        QFETCH(int, selLength);
        QFETCH(QString, key);
        QFETCH(QString, after);
        QVERIFY(RunModal(
            f->editor(), [&] { f->page->onNewClicked(); },
            [&] {
                // The field name comes from test data as a QString, so it is converted to the
                // Latin-1 form the lookup takes.
                QLineEdit *edit = field(fieldName.toLatin1().constData());
                edit->setText(text);
                // A zero length only places the caret, so the key is inserted there instead of
                // replacing a selection.
                if (selLength > 0)
                    edit->setSelection(selStart, selLength);
                else
                    edit->setCursorPosition(selStart);
                // keyClicks delivers real key events, so they pass through the field's numeric
                // filter.
                QTest::keyClicks(edit, key);
                QCOMPARE(edit->text(), after);
                cancel();
            }));
    }

    void tabLeavesANumericField() {
        QVERIFY(RunModal(
            f->editor(), [&] { f->page->onNewClicked(); },
            [&] {
                // Focus only moves within the active window, so the dialog is activated before the
                // Tab is sent.
                f->editor().activateWindow();
                field("edtSlave_Address")->setFocus();
                QTest::keyClick(field("edtSlave_Address"), Qt::Key_Tab);
                // The field losing focus shows that the filter passed Tab on for focus traversal
                // rather than swallowing it.
                QVERIFY(!field("edtSlave_Address")->hasFocus());
                cancel();
            }));
    }

    // Esc, Tab, Enter and shortcuts pass the numeric filter on to the field and its dialog;
    // printable characters are judged.
    void keysWithoutACharacterPassTheFilter_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<QString>("text"); // what the keyboard types with the key
        // Esc, Tab and Enter carry control characters as their text, and Alt+O carries a printable
        // "o" yet passes because of its modifier; a plain letter is the only key refused.
        QTest::newRow("Esc") << int(Qt::Key_Escape) << 0 << true << "\x1b";
        QTest::newRow("Tab") << int(Qt::Key_Tab) << 0 << true << "\t";
        QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << true << "\r";
        QTest::newRow("Ctrl+A") << int(Qt::Key_A) << int(Qt::ControlModifier) << true << "\x01";
        QTest::newRow("Alt+O") << int(Qt::Key_O) << int(Qt::AltModifier) << true << "o";
        QTest::newRow("digit") << int(Qt::Key_5) << 0 << true << "5";
        QTest::newRow("letter") << int(Qt::Key_A) << 0 << false << "a";
    }
    void keysWithoutACharacterPassTheFilter() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, passes);
        // A bare line edit outside the dialog, so the outcome depends only on NumericKeyFilter.
        QLineEdit edit;
        // Filters run newest first: the spy sees what the numeric filter let through.
        KeySpy spy;
        edit.installEventFilter(&spy);
        NumericKeyFilter filter;
        // attach after the spy makes the numeric filter the newest, so it judges each key first.
        filter.attach(&edit);
        QFETCH(QString, text);
        // The event is built by hand, so its text is exactly the data row's text.
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
        QApplication::sendEvent(&edit, &press);
        // A key that passed is one the spy saw reach the field.
        QCOMPARE(spy.pressed.contains(key), passes);
    }

    // Pasted and input-method text follows the typed keys' rules.
    void pasteAndInputMethodFollowTheRules_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QString>("after");
        // Each row is checked twice, once as a Ctrl+V paste and once as an input-method commit,
        // with the same expected result.
        QTest::newRow("digits") << "12"
                                << "34"
                                << "1234";
        QTest::newRow("letters") << "12"
                                 << "3a"
                                 << "12";
        QTest::newRow("second dot") << "1.5"
                                    << ".2"
                                    << "1.5";
        // A minus inside the text is refused, as it is when typed after a digit.
        QTest::newRow("minus inside") << "12"
                                      << "-3"
                                      << "12";
        // Full-width digits are refused, so only ASCII digits count.
        QTest::newRow("wide digits") << "1" << QStringLiteral("２") << "1";
    }
    void pasteAndInputMethodFollowTheRules() {
        QFETCH(QString, before);
        QFETCH(QString, incoming);
        QFETCH(QString, after);
        QVERIFY(RunModal(
            f->editor(), [&] { f->page->onNewClicked(); },
            [&] {
                f->editor().activateWindow();
                QLineEdit *edit = field("edtReg_Address");
                edit->setFocus();
                edit->setText(before);
                // end(false) moves the caret to the end without selecting, so the incoming text is
                // appended rather than replacing.
                edit->end(false);
                QApplication::clipboard()->setText(incoming);
                QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
                QCOMPARE(edit->text(), after);
                // The field is reset between the two routes so the commit is judged on the same
                // starting text.
                edit->setText(before);
                edit->end(false);
                QInputMethodEvent commit;
                commit.setCommitString(incoming);
                QApplication::sendEvent(edit, &commit);
                QCOMPARE(edit->text(), after);
                cancel();
            }));
    }

    // Every opening puts the focus in the first field to fill in, wherever it was left.
    void eachOpeningStartsInTheFirstField() {
        // Two rounds: the second opening follows one that left the focus on the length field.
        for (int round = 0; round < 2; ++round) {
            QWidget *focused = nullptr;
            QVERIFY(RunModal(
                f->editor(), [&] { f->page->onNewClicked(); },
                [&] {
                    // The focus is recorded as the dialog opens, before this round moves it
                    // elsewhere.
                    focused = f->editor().focusWidget();
                    // Focus is moved to the OK button and then to the length field, so the next
                    // opening has to move it back.
                    f->ed<QPushButton>("btn1")->setFocus();
                    field("edtCon_Len")->setFocus();
                    cancel();
                }));
            QCOMPARE(focused, field("edtSlave_Address"));
        }
    }

    // Enter on the picker's list picks the current entry, as a double click does.
    void enterPicksInThePicker() {
        // The picker reads CList.ini from the current directory when the fixture is built, so the
        // directory is switched only around that construction and then restored.
        QTemporaryDir dir;
        QFile list(dir.filePath(QStringLiteral("CList.ini")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        // Two entries of the same slave type; the second is the one Enter must pick.
        list.write("[1]\nSlave_Type=PM800\nReg_Name=电压\nReg_Address=4096\nReg_Type=读写\n"
                   "[2]\nSlave_Type=PM800\nReg_Name=电流\nReg_Address=4100\nReg_Type=只读\n");
        list.close();
        const QString before = QDir::currentPath();
        QDir::setCurrent(dir.path());
        f = std::make_unique<CommandPageFixture>();
        QDir::setCurrent(before);
        TfrmCommandList &picker = f->editor().picker();
        auto *lv1 = picker.findChild<QTreeWidget *>(QStringLiteral("lv1"));
        // The picker runs modally inside the editor's own modal loop, so RunModal is nested.
        QVERIFY(RunModal(
            f->editor(), [&] { f->page->onNewClicked(); },
            [&] {
                QVERIFY(RunModal(
                    picker, [&] { QTest::mouseClick(f->ed<QPushButton>("btn3"), Qt::LeftButton); },
                    [&] {
                        lv1->setFocus();
                        // Starting from the first entry, Down makes the second one current before
                        // Return picks it.
                        lv1->setCurrentItem(lv1->topLevelItem(0));
                        QTest::keyClick(lv1, Qt::Key_Down);
                        QTest::keyClick(lv1, Qt::Key_Return);
                    }));
                // Picking closes the picker and copies the entry's name and address into the
                // editor.
                QVERIFY(!picker.isVisible());
                QCOMPARE(field("edtReg_Name")->text(), QStringLiteral("电流"));
                QCOMPARE(field("edtReg_Address")->text(), QStringLiteral("4100"));
                cancel();
            }));
    }

    void pickerCopiesNameAddressAndType() {
        QTemporaryDir dir;
        QFile list(dir.filePath(QStringLiteral("CList.ini")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        // Entry 2 has no address and no type, which shows the defaults the list fills in.
        list.write("[1]\nSlave_Type=PM800\nReg_Name=电压\nReg_Address=4096\nReg_Type=读写\n"
                   "Reg_Notes=A相电压\n[2]\nSlave_Type=PM800\nReg_Name=电流\n");
        list.close();
        const QString before = QDir::currentPath();
        QDir::setCurrent(dir.path());
        f = std::make_unique<CommandPageFixture>();
        QDir::setCurrent(before);

        auto *btn3 = f->ed<QPushButton>("btn3");
        // With a readable CList.ini the "..." button is shown.
        QVERIFY(!btn3->isHidden());
        TfrmCommandList &picker = f->editor().picker();
        auto *lv1 = picker.findChild<QTreeWidget *>(QStringLiteral("lv1"));
        QCOMPARE(lv1->topLevelItemCount(), 2);
        // Column 4 holds the entry's notes and is 460 pixels wide.
        QCOMPARE(lv1->headerItem()->text(4), QStringLiteral("说明"));
        QCOMPARE(lv1->columnWidth(4), 460);
        // A missing address shows "0" and a missing type shows the first combo item.
        QCOMPARE(lv1->topLevelItem(1)->text(2), QStringLiteral("0"));
        QCOMPARE(lv1->topLevelItem(1)->text(3), QStringLiteral("只读"));

        QVERIFY(RunModal(
            f->editor(), [&] { f->page->onNewClicked(); },
            [&] {
                // Slave and length are set before picking; the pick must leave both as they are.
                field("edtSlave_Address")->setText(QStringLiteral("3"));
                field("edtCon_Len")->setText(QStringLiteral("2"));
                QVERIFY(RunModal(
                    picker, [&] { QTest::mouseClick(btn3, Qt::LeftButton); },
                    [&] {
                        // A double-click without a selected entry does nothing.
                        picker.pickCurrentEntry();
                        QVERIFY(picker.isVisible());
                        // Making the entry current before the clicks means the double click acts
                        // on that entry.
                        lv1->setCurrentItem(lv1->topLevelItem(0));
                        const QPoint at = lv1->visualItemRect(lv1->topLevelItem(0)).center();
                        const QPoint global = lv1->viewport()->mapToGlobal(at);
                        // Press, release, press, double-click, release is the order Qt delivers a
                        // real double click in, so the list's double-click handling runs as it
                        // would for a mouse.
                        for (QEvent::Type type :
                             {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                              QEvent::MouseButtonPress, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
                            // The left button is reported held on press and double-click, and
                            // released on release.
                            const bool down = type != QEvent::MouseButtonRelease;
                            QMouseEvent event(type, at, global, Qt::LeftButton,
                                              down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                            QApplication::sendEvent(lv1->viewport(), &event);
                        }
                    }));
                QVERIFY(!picker.isVisible());
                QCOMPARE(field("edtReg_Name")->text(), QStringLiteral("电压"));
                QCOMPARE(field("edtReg_Address")->text(), QStringLiteral("4096"));
                // The entry's type text selects the second combo item.
                QCOMPARE(f->ed<QComboBox>("cbbReg_Type")->currentIndex(), 1);
                QCOMPARE(field("edtSlave_Address")->text(), QStringLiteral("3"));
                QCOMPARE(field("edtCon_Len")->text(), QStringLiteral("2"));
                ok();
            }));
        // Length 2 turns the pick into two rows at 4096 and 4097, each with slave 3.
        QCOMPARE(f->table().table(), (CommandTable{Row("0", "电压", "3", "4096", "读写"),
                                                   Row("1", "电压", "3", "4097", "读写")}));
    }
};

// QTEST_MAIN creates the QApplication the widgets need and runs every private slot in order; the
// moc include supplies the Q_OBJECT code for a class declared in a .cpp file.
QTEST_MAIN(CommandEditorTest)
#include "test_command_editor.moc"
