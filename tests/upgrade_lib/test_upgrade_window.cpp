// The upgrade library as the configuration program meets it: loaded twice from memory, its
// windows shown in one host, one of them driven against the simulated bootloader over a real
// pseudo-terminal. Its real dialogs are answered the way a user meets them: the active modal
// widget is found by its object name. The window's questions and refusals are tested with
// scripted prompts in test_upgrade_window_prompts.cpp.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaType>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSerialPort>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QAbstractItemView>
#include <QWheelEvent>
#include <QtTest>
#include <functional>

#include "platform/file_version.h"
#include "platform/flash_password.h"
#include "support/files.h"
#include "support/sim_process.h"
#include "upgrade_lib/vz_instance.h"
#include "upgrade_lib/window_probe.h"

using namespace tolvane;
using tolvane::testing::Click;
using tolvane::testing::ConnectTo;
using tolvane::testing::IndicatorColour;
using tolvane::testing::kTransferLimitMs;
using tolvane::testing::LogAndBootsimEvents;
using tolvane::testing::LogLines;
using tolvane::testing::MappedLibraryCopies;
using tolvane::testing::ModalAnswer;
using tolvane::testing::ReadFile;
using tolvane::testing::SimProcess;
using tolvane::testing::TestImage;
using tolvane::testing::VzInstance;
using tolvane::testing::WriteFile;

namespace {

// Stored in the password store before Read and then typed into the password prompt, so that what
// the user enters matches what was stored.
const char kPassword[] = "k3y9q2";

} // namespace

// QTEST_MAIN builds one instance of this class. The temporary folder therefore lives for the whole
// run, while init and cleanup rebuild the host, both panes and both library copies around every
// test slot.
class UpgradeWindowTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs once before any test, so every test slot shares the one settings folder inside the
    // temporary directory.
    void initTestCase() {
        QVERIFY(dir.isValid());
        // The read-back password lives in a settings file of this test only.
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    }

    // The host is 1300×1500, which leaves room for two 1200×700 panes stacked with a 20-pixel gap:
    // paneA covers y 0–699 and paneB starts at 720.
    void init() {
        host = std::make_unique<QWidget>();
        host->resize(1300, 1500);
        paneA = new QWidget(host.get());
        paneA->setGeometry(0, 0, 1200, 700);
        paneB = new QWidget(host.get());
        paneB->setGeometry(0, 720, 1200, 700);
        QString error;
        a = VzInstance::Load(error);
        QVERIFY2(a, qPrintable(error));
        b = VzInstance::Load(error);
        QVERIFY2(b, qPrintable(error));
        // These are the three entry points that Show and cleanup call.
        QVERIFY(a->showInPanel && a->resize && a->shutdown);
        // Two loads must give two separate mapped copies, not one copy shared twice.
        QCOMPARE(MappedLibraryCopies(), 2);
        host->show();
        // Each window is embedded into a pane that is already on screen.
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    }

    void cleanup() {
        // Newest first, while the host and its windows are still there.
        if (b)
            b->Release();
        if (a)
            a->Release();
        // The pointers are dropped only after Release. When init failed before loading a copy,
        // that copy's pointer is null, and the checks above skip Release for it.
        b.reset();
        a.reset();
        // With both copies released and destroyed, no mapped copy may remain.
        QCOMPARE(MappedLibraryCopies(), 0);
        // The host goes on working after both copies are gone.
        QApplication::processEvents();
        QVERIFY(host->isVisible());
        // The host, and with it both panes, goes only after the copies. The processEvents call
        // afterwards runs any deletions still queued.
        host.reset();
        QApplication::processEvents();
        // The simulator is stopped after the windows that held its line are gone. The fake port
        // list is removed so that portList's entries reach no later test.
        sim.reset();
        qunsetenv("TOLVANE_SERIAL_PORTS");
    }

    void embeddedLayout() {
        QWidget *window = Show(*a, paneA);
        // Embedding into the same pane a second time still reports success. The count below shows
        // that it reuses the existing frmUpgrade instead of making another.
        QCOMPARE(a->showInPanel(static_cast<quintptr>(paneA->winId())) != 0, true);
        a->resize(1160, 680);
        // Shown twice into the same host: still one window.
        QCOMPARE(paneA->findChildren<QWidget *>("frmUpgrade").size(), 1);
        QCOMPARE(window->parentWidget(), paneA);
        QVERIFY(!window->isWindow());
        // resize(1160, 680) puts the embedded window at the pane's origin with exactly that size.
        QCOMPARE(window->geometry(), QRect(0, 0, 1160, 680));
        QApplication::processEvents();

        auto *stat1 = window->findChild<QStatusBar *>("stat1");
        auto *grp3 = window->findChild<QWidget *>("grp3");
        auto *mmo1 = window->findChild<QPlainTextEdit *>("mmo1");
        // Maps a child's top-left corner into window coordinates, so nested parents do not matter.
        const auto inWindow = [&](QWidget *w) {
            return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
        };
        // The window is 680 high, so the status bar ends at row 679. The 201-pixel grp3 sits
        // directly above it, and the log fills everything from row 0 down to grp3, with the full
        // 1160 width.
        QCOMPARE(inWindow(stat1).bottom(), 679);
        QCOMPARE(grp3->height(), 201);
        QCOMPARE(inWindow(grp3).bottom() + 1, inWindow(stat1).top());
        QCOMPARE(inWindow(mmo1).top(), 0);
        QCOMPARE(inWindow(mmo1).bottom() + 1, inWindow(grp3).top());
        QCOMPARE(mmo1->width(), 1160);

        // The log: black, lime, 16 pixels, empty; read-only with both scroll bars.
        QCOMPARE(mmo1->palette().color(QPalette::Base), QColor(0, 0, 0));
        QCOMPARE(mmo1->palette().color(QPalette::Text), QColor(0, 255, 0));
        QCOMPARE(mmo1->font().pixelSize(), 16);
        QVERIFY(mmo1->isReadOnly());
        QVERIFY(mmo1->toPlainText().isEmpty());
        QCOMPARE(mmo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(mmo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

        // Status bar: "Vz Upgrade", 200/300/300, pb1 hidden over panel 1, the clock.
        QCOMPARE(window->findChild<QLabel *>("stat1_panel0")->text(), QStringLiteral("Vz Upgrade"));
        QCOMPARE(window->findChild<QWidget *>("stat1_panel0")->width(), 200);
        QCOMPARE(window->findChild<QWidget *>("stat1_panel1")->width(), 300);
        QCOMPARE(window->findChild<QWidget *>("stat1_panel2")->width(), 300);
        // The progress bar sits inside status panel 1. It is 299 wide, one pixel less than the
        // 300-pixel panel.
        auto *pb1 = window->findChild<QProgressBar *>("pb1");
        QCOMPARE(pb1->parentWidget(), window->findChild<QWidget *>("stat1_panel1"));
        QVERIFY(pb1->isHidden());
        QCOMPARE(pb1->width(), 299);
        // tmr4 fires every 300 ms, so the clock panel must hold text well within two seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!window->findChild<QLabel *>("stat1_panel2")->text().isEmpty(),
                                 2000);
        QCOMPARE(window->findChild<QTimer *>("tmr4")->interval(), 300);
        QVERIFY(window->findChild<QTimer *>("tmr4")->isActive());

        // The caption is "Vz-Upgrade " followed by the library's own file version text.
        QCOMPARE(window->windowTitle(),
                 QStringLiteral("Vz-Upgrade ") + QString::fromStdString(OwnFileVersionText()));
        QVERIFY(window->findChild<QLineEdit *>("edtBinfile")->text().isEmpty());
        QCOMPARE(window->findChild<QLineEdit *>("edtBinfile")->width(), 594);
        QCOMPARE(window->findChild<QWidget *>("shp7")->size(), QSize(74, 5));
        // The 74×5 indicator is red until a connection is made.
        QCOMPARE(IndicatorColour(window), QColor(255, 0, 0));
        QCOMPARE(window->findChild<QComboBox *>("cbbMemoryAddress")->width(), 108);

        // Before Connect only the file chooser, Connect and Disconnect are enabled. btnReset and
        // btn19 are hidden.
        const struct {
            const char *name, *text;
            bool enabled, visible;
        } buttons[] = {
            {"btn18", "...", true, true},
            {"btnConnect", "Connect", true, true},
            {"btnDisconn", "Disconnect", true, true},
            {"btnUpload", "Read", false, true},
            {"btnDownload", "WriteAPP", false, true},
            {"btn1", "WriteBL", false, true},
            {"btnRestart", "Restart", false, true},
            {"btnReset", "Reset", false, false},
            {"btn19", "read", true, false},
        };
        for (const auto &expected : buttons) {
            // QVERIFY2 runs before the pointer is used, so a missing button fails with its name
            // instead of crashing.
            auto *button = window->findChild<QPushButton *>(expected.name);
            QVERIFY2(button, expected.name);
            QCOMPARE(button->text(), QString::fromUtf8(expected.text));
            QCOMPARE(button->isEnabled(), expected.enabled);
            // isHidden reports the button's own hidden state, whatever its parents show.
            QCOMPARE(!button->isHidden(), expected.visible);
        }
        const struct {
            const char *name, *text;
        } labels[] = {{"lblBinfile", "请选择升级文件："},
                      {"lblPort1", "请选择端口:"},
                      {"lblMemoryAddress", "起始地址:"},
                      {"lblBlock_Size", "块尺寸:"},
                      {"lblByte", "Byte"},
                      {"lblMemorySize", "程序长度:"},
                      {"lblKB", "KB"}};
        for (const auto &expected : labels)
            QCOMPARE(window->findChild<QLabel *>(expected.name)->text(),
                     QString::fromUtf8(expected.text));
    }

    void optionLists() {
        QWidget *window = Show(*a, paneA);
        auto entries = [&](const char *name) {
            QStringList list;
            auto *box = window->findChild<QComboBox *>(name);
            for (int i = 0; i < box->count(); ++i)
                list << box->itemText(i);
            return list;
        };
        auto *address = window->findChild<QComboBox *>("cbbMemoryAddress");
        // Three start addresses. The middle one is chosen and the list is disabled, so the user
        // cannot change it.
        QCOMPARE(entries("cbbMemoryAddress"),
                 QStringList({"0x08002800", "0x08005000", "0x0800A000"}));
        QCOMPARE(address->currentText(), QStringLiteral("0x08005000"));
        QVERIFY(!address->isEnabled());
        QCOMPARE(entries("cbbBlock_Size"), QStringList({"64", "128", "256", "512", "1024"}));
        QCOMPARE(window->findChild<QComboBox *>("cbbBlock_Size")->currentText(),
                 QStringLiteral("512"));
        const QStringList sizes = entries("cbbMemorySize");
        // 22 entries: 10 and 15 first, 100 at index 18, then 110, 120 and a final empty entry.
        QCOMPARE(sizes.size(), 22);
        QCOMPARE(sizes.first(), QStringLiteral("10"));
        QCOMPARE(sizes.at(1), QStringLiteral("15"));
        QCOMPARE(sizes.at(18), QStringLiteral("100"));
        QCOMPARE(sizes.at(19), QStringLiteral("110"));
        QCOMPARE(sizes.at(20), QStringLiteral("120"));
        QCOMPARE(sizes.at(21), QString());
        QCOMPARE(window->findChild<QComboBox *>("cbbMemorySize")->currentText(),
                 QStringLiteral("10"));
    }

    // Ports from the environment join the system's, sorted; the first is chosen. The list is
    // read when the window is first shown.
    void portList() {
        // Three paths separated by ':'. Expected order: COM1, COM10, COM2 — COM10 comes before
        // COM2, so the sort is by text, not by number.
        qputenv("TOLVANE_SERIAL_PORTS", "/nonexistent/COM2:/nonexistent/COM1:/nonexistent/COM10");
        QWidget *window = Show(*a, paneA);
        auto *ports = window->findChild<QComboBox *>("cbbPort1");
        QStringList ours;
        // Only the entries from the environment are compared, because the system's own ports
        // differ from machine to machine.
        for (int i = 0; i < ports->count(); ++i)
            if (ports->itemText(i).startsWith("/nonexistent/"))
                ours << ports->itemText(i);
        QCOMPARE(ours,
                 QStringList({"/nonexistent/COM1", "/nonexistent/COM10", "/nonexistent/COM2"}));
        QCOMPARE(ports->currentIndex(), 0);
        QVERIFY(!ports->isEditable());
    }

    // The read pacing follows the user closing the block-size list, by a choice or by Esc;
    // the wheel over the closed list changes the entry without it.
    void blockSizePacingOnCloseUp() {
        QWidget *window = Show(*a, paneA);
        auto *list = window->findChild<QComboBox *>("cbbBlock_Size");
        auto *reader = window->findChild<QTimer *>("tmrIAP_RD");
        QCOMPARE(list->currentText(), QStringLiteral("512"));
        // 220 ms is the value before any close-up. It differs from every pace a close-up sets
        // (150, 200, 500), so a stray change would show.
        QCOMPARE(reader->interval(), 220);

        list->setFocus();
        // One notch up (+120) moves the closed list from "512" to the entry before it, "256". The
        // pace stays at 220, showing that the wheel alone does not set it.
        QWheelEvent wheel(QPointF(5, 5), list->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list, &wheel);
        QCOMPARE(list->currentText(), QStringLiteral("256"));
        QCOMPARE(reader->interval(), 220);

        // Closed with Esc: the entry the wheel left (256) sets the pace.
        list->showPopup();
        QTRY_VERIFY_WITH_TIMEOUT(list->view()->isVisible(), 2000);
        QTest::keyClick(list->view(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!list->view()->isVisible(), 2000);
        // Closing on "256" paces reads at 150 ms.
        QTRY_COMPARE_WITH_TIMEOUT(reader->interval(), 150, 2000);

        // An entry chosen in the open list: 1024.
        list->showPopup();
        QTRY_VERIFY_WITH_TIMEOUT(list->view()->isVisible(), 2000);
        // Index 4 is "1024". Return selects it and closes the list, which paces reads at 500 ms.
        list->view()->setCurrentIndex(list->model()->index(4, 0));
        QTest::keyClick(list->view(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!list->view()->isVisible(), 2000);
        QCOMPARE(list->currentText(), QStringLiteral("1024"));
        QTRY_COMPARE_WITH_TIMEOUT(reader->interval(), 500, 2000);
    }

    // One copy connected, writing and reading back; the other copy stays as it was.
    void writeReadRestartDisconnect() {
        // The simulator is started first, so port names its line before Connect.
        StartBootsim();
        QWidget *window = Show(*a, paneA);
        QWidget *other = Show(*b, paneB);
        // The two copies build two distinct windows.
        QVERIFY(window != other);
        Connect(window);

        // Connect: the line, the buttons, the indicator.
        QCOMPARE(LogLines(window),
                 QStringList({QStringLiteral(">>COM PORT: %1, 115200, None,8,1").arg(port)}));
        for (const char *name : {"btnUpload", "btnDownload", "btn1", "btnRestart", "btnReset"})
            QVERIFY2(window->findChild<QPushButton *>(name)->isEnabled(), name);
        QTRY_COMPARE_WITH_TIMEOUT(IndicatorColour(window), QColor(0, 255, 0), 1000);
        // "512" is chosen, and Connect applies its 200 ms read pace.
        QCOMPARE(window->findChild<QTimer *>("tmrIAP_RD")->interval(), 200);

        // WriteAPP of a 2000-byte image: 2 KB, four 512-byte blocks.
        const QByteArray image = TestImage(2000);
        const QString file = dir.filePath("app.bin");
        QVERIFY(WriteFile(file, image));
        window->findChild<QLineEdit *>("edtBinfile")->setText(file);
        Click(window, "btnDownload");
        QTRY_VERIFY2_WITH_TIMEOUT(LogLines(window).contains(">>下载完成,正在重启..."),
                                  qPrintable(Trace(window)), kTransferLimitMs);
        QStringList lines = LogLines(window);
        QVERIFY(lines.contains(">>" + file));
        QVERIFY(lines.contains(">>File size :2KB"));
        QVERIFY(lines.contains(">>Already in Write Mode,Waitting Command..."));
        // A mark per confirmed block but the last; a late acknowledgement may break the row.
        QCOMPARE(lines.join(QString()).count(u'*'), 3);
        QTRY_VERIFY_WITH_TIMEOUT(window->findChild<QProgressBar *>("pb1")->isHidden(), 2000);
        // The simulator writes what it received to written.bin. The image arrives padded with 48
        // bytes of 0xFF up to 2048.
        QByteArray padded = image + QByteArray(2048 - image.size(), char(0xFF));
        QTRY_COMPARE_WITH_TIMEOUT(ReadFile(dir.filePath("written.bin")), padded, 5000);

        // The other copy saw none of it.
        QVERIFY(other->findChild<QPlainTextEdit *>("mmo1")->toPlainText().isEmpty());
        QVERIFY(!other->findChild<QPushButton *>("btnDownload")->isEnabled());
        QCOMPARE(IndicatorColour(other), QColor(255, 0, 0));
        // The other copy has no serial port object at all, so it never opened one.
        QVERIFY(!other->findChild<QSerialPort *>());

        // Read: the password prompt, masked, then the save dialog; 10 KB in 512-byte blocks.
        FlashPasswordStore().Set(QString::fromLatin1(kPassword));
        QString promptSeen;
        // Answers the modal named PasswordQuery when it appears. It records caption, prompt, echo
        // mode and mask character, joined with '|', so that one comparison checks all four.
        ModalAnswer password("PasswordQuery", [&](QWidget *w) {
            auto *edit = w->findChild<QLineEdit *>("PasswordQuery_edit");
            promptSeen = w->windowTitle() + u'|' +
                         w->findChild<QLabel *>("PasswordQuery_prompt")->text() + u'|' +
                         QString::number(edit->echoMode()) + u'|' +
                         QChar(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter,
                                                        nullptr, edit));
            QTest::keyClicks(edit, QString::fromLatin1(kPassword));
            QTest::mouseClick(w->findChild<QPushButton *>("PasswordQuery_ok"), Qt::LeftButton);
        });
        const QString saveAs = dir.filePath("readback");
        // The file is chosen without an extension. The read-back appears as readback.bin, so
        // ".bin" is appended.
        ModalAnswer save("dlgSave1", [&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            QVERIFY(dialog);
            QCOMPARE(dialog->nameFilters(), QStringList({"(*.bin)"}));
            dialog->selectFile(saveAs);
            static_cast<QDialog *>(dialog)->accept(); // QFileDialog's own accept
        });
        Click(window, "btnUpload");
        // The save dialog comes last, after the password and the read, so answering it marks the
        // end of the exchange.
        QTRY_VERIFY_WITH_TIMEOUT(save.answered(), kTransferLimitMs);
        // Expected: the window's caption, the prompt, the numeric value of QLineEdit::Password,
        // and '*' as the mask.
        QCOMPARE(promptSeen, window->windowTitle() + QStringLiteral("|请输入上传密码：|") +
                                 QString::number(QLineEdit::Password) + QStringLiteral("|*"));
        lines = LogLines(window);
        QVERIFY(lines.contains(">>Already in Read Mode,Waitting Command..."));
        // Success is told after the file is written, with where it went.
        const qsizetype readDone = lines.indexOf(">>读回完成,正在重启...");
        QVERIFY(readDone >= 0);
        // The saved line must come after the finish line. It names the native path with ".bin" and
        // 10240 bytes, which is the default "10" KB size.
        QVERIFY(lines.indexOf(QStringLiteral(">>数据上传成功,已保存到 %1.bin（10240 字节）。")
                                  .arg(QDir::toNativeSeparators(saveAs))) > readDone);
        const QByteArray back = ReadFile(saveAs + ".bin");
        QCOMPARE(back.size(), 10240);
        // Only the first 2048 bytes are compared: the padded image just written.
        QCOMPARE(back.left(2048), padded);

        // Restart: 9600 for the reboot command, then back at 115200.
        const int before = LogLines(window).size();
        Click(window, "btnRestart");
        // Exactly two lines: the port reopened at 9600 for the reboot command, then again at
        // 115200.
        QCOMPARE(LogLines(window).mid(before),
                 QStringList({QStringLiteral(">>COM PORT: %1, 9600, None,8,1").arg(port),
                              QStringLiteral(">>COM PORT: %1, 115200, None,8,1").arg(port)}));

        // Disconnect: buttons off, indicator red within 300 ms.
        Click(window, "btnDisconn");
        // The same five buttons that Connect enabled are disabled again.
        for (const char *name : {"btnUpload", "btnDownload", "btn1", "btnRestart", "btnReset"})
            QVERIFY2(!window->findChild<QPushButton *>(name)->isEnabled(), name);
        QTRY_COMPARE_WITH_TIMEOUT(IndicatorColour(window), QColor(255, 0, 0), 1000);
    }

    // WriteBL: reopened at 9600 with 128-byte blocks, back at 115200 and "512" at the end.
    void writeBootloader() {
        StartBootsim();
        QWidget *window = Show(*a, paneA);
        Connect(window);
        const QByteArray image = TestImage(1000);
        const QString file = dir.filePath("bl.bin");
        QVERIFY(WriteFile(file, image));
        window->findChild<QLineEdit *>("edtBinfile")->setText(file);
        Click(window, "btn1");
        // While the bootloader write runs, the list shows "128" and the write timer runs at 400
        // ms.
        QCOMPARE(window->findChild<QComboBox *>("cbbBlock_Size")->currentText(),
                 QStringLiteral("128"));
        QCOMPARE(window->findChild<QTimer *>("tmrIAP_WR")->interval(), 400);
        QVERIFY(
            LogLines(window).contains(QStringLiteral(">>COM PORT: %1, 9600, None,8,1").arg(port)));
        QTRY_VERIFY2_WITH_TIMEOUT(LogLines(window).contains(">>下载完成,正在重启..."),
                                  qPrintable(Trace(window)), kTransferLimitMs);
        // After completion, the list, the baud rate and the write pace return to 512, 115200 and
        // 200 ms.
        QCOMPARE(window->findChild<QComboBox *>("cbbBlock_Size")->currentText(),
                 QStringLiteral("512"));
        QCOMPARE(window->findChild<QSerialPort *>()->baudRate(), 115200);
        QCOMPARE(window->findChild<QTimer *>("tmrIAP_WR")->interval(), 200);
        // 1000 bytes in 128-byte blocks is eight blocks (seven full ones, 896 bytes, plus 104
        // bytes), so seven marks. The written image is padded with 24 bytes of 0xFF to 1024.
        QCOMPARE(LogLines(window).join(QString()).count(u'*'), 7);
        QTRY_COMPARE_WITH_TIMEOUT(ReadFile(dir.filePath("written.bin")),
                                  image + QByteArray(1024 - image.size(), char(0xFF)), 5000);
    }

    // The read pacing follows the block size on Connect and whenever the list is closed.
    void readPacing() {
        StartBootsim();
        QWidget *window = Show(*a, paneA);
        auto *blockSize = window->findChild<QComboBox *>("cbbBlock_Size");
        auto *timer = window->findChild<QTimer *>("tmrIAP_RD");
        // Choosing "1024" before Connect does not change the pace. Connect then applies its 500
        // ms.
        QCOMPARE(timer->interval(), 220);
        blockSize->setCurrentIndex(4); // "1024"
        Connect(window);
        QCOMPARE(timer->interval(), 500);
        const struct {
            int entry, interval;
        } rows[] = {{0, 150}, {3, 200}, {2, 150}, {4, 500}, {1, 150}};
        for (const auto &row : rows) {
            blockSize->setCurrentIndex(row.entry);
            blockSize->showPopup(); // the user closed the list on this entry
            blockSize->hidePopup();
            QTRY_COMPARE_WITH_TIMEOUT(timer->interval(), row.interval, 2000);
        }
    }

    // The exports the configuration program does not call: before their window exists they
    // do nothing; Show_VzDllForm shows the upgrade window on its own, ShowDllForm the empty
    // form frmVz, which CloseDllForm closes.
    void otherExports() {
        using ShowProc = quintptr (*)(quintptr);
        // resize comes from the instance; the other four are looked up by exported name and must
        // all resolve.
        auto resize = a->resize;
        auto show = reinterpret_cast<ShowProc>(a->library->Symbol("Show_VzDllForm"));
        auto showForm = reinterpret_cast<ShowProc>(a->library->Symbol("ShowDllForm"));
        auto closeForm = reinterpret_cast<void (*)()>(a->library->Symbol("CloseDllForm"));
        auto resizeForm =
            reinterpret_cast<void (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t)>(
                a->library->Symbol("ReSizeDllForm"));
        QVERIFY(show && showForm && closeForm && resizeForm);
        // Maps object names to top-level widgets, skipping unnamed ones. When two share a name,
        // the later one wins.
        const auto topLevels = [] {
            QMap<QString, QWidget *> found;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (!w->objectName().isEmpty())
                    found[w->objectName()] = w;
            return found;
        };
        // Called before any window exists, these three calls must create no window.
        resize(500, 400);
        closeForm();
        resizeForm(1, 2, 3, 4);
        QVERIFY(!topLevels().contains("frmUpgrade"));
        QVERIFY(!topLevels().contains("frmVz"));

        // A zero parent makes frmUpgrade a visible top-level window, and the call returns nonzero.
        QVERIFY(show(0) != 0);
        QWidget *upgrade = topLevels().value("frmUpgrade");
        QVERIFY(upgrade && upgrade->isWindow() && upgrade->isVisible());
        // The design size, widened where this platform's fonts need more room for the controls.
        QCOMPARE(upgrade->height(), 615);
        QVERIFY(upgrade->width() >= 779);
        // For example, a minimum size hint of 820 makes the width 820, while a hint of 700 keeps
        // it at 779.
        QCOMPARE(upgrade->width(), std::max(779, upgrade->minimumSizeHint().width()));
        QCOMPARE(upgrade->windowTitle(),
                 QStringLiteral("Vz-Upgrade ") + QString::fromStdString(OwnFileVersionText()));

        // The second form is separate: named frmVz, titled with its own name, 635×299.
        QVERIFY(showForm(0) != 0);
        QWidget *vz = topLevels().value("frmVz");
        QVERIFY(vz && vz->isVisible());
        QCOMPARE(vz->windowTitle(), QStringLiteral("frmVz"));
        QCOMPARE(vz->size(), QSize(635, 299));
        // CloseDllForm hides frmVz.
        closeForm();
        QVERIFY(!vz->isVisible());
    }

    // After both copies are gone, none of their types is known to the host.
    void noMetaTypesLeft() {
        // Windows are shown in both panes before the release, so both copies have created their
        // types.
        Show(*a, paneA);
        Show(*b, paneB);
        b->Release();
        a->Release();
        b.reset();
        a.reset();
        // Neither the window type nor the port type may still be registered.
        QVERIFY(!QMetaType::fromName("tolvane::upgrade::TfrmUpgrade*").isValid());
        QVERIFY(!QMetaType::fromName("tolvane::SerialPort*").isValid());
        // The embedded windows have left both panes.
        QCOMPARE(paneA->findChildren<QWidget *>().size(), 0);
        QCOMPARE(paneB->findChildren<QWidget *>().size(), 0);
    }

  private:
    QWidget *Show(VzInstance &instance, QWidget *pane) {
        // The window is embedded by the pane's native handle, so it is found afterwards by object
        // name. processEvents lets the new geometry settle. The result is null if nothing was
        // embedded.
        instance.showInPanel(static_cast<quintptr>(pane->winId()));
        instance.resize(1160, 680);
        auto *window = pane->findChild<QWidget *>("frmUpgrade");
        QApplication::processEvents();
        return window;
    }

    void StartBootsim() {
        // The simulator writes every received image to written.bin in the temporary folder. This
        // call fills sim and port.
        tolvane::testing::StartBootsim(sim, port, {"--image-out", dir.filePath("written.bin")});
    }
    void Connect(QWidget *window) { ConnectTo(window, port); }
    // The window's log together with the simulator's events, given as the message when a transfer
    // test fails.
    QString Trace(QWidget *window) { return LogAndBootsimEvents(window, sim.get()); }

    // Shared by all tests. Each simulator run writes written.bin here again.
    QTemporaryDir dir;
    std::unique_ptr<QWidget> host;
    QWidget *paneA = nullptr;
    QWidget *paneB = nullptr;
    std::unique_ptr<VzInstance> a, b;
    std::unique_ptr<SimProcess> sim;
    // Empty until StartBootsim sets it.
    QString port;
};

// Creates the QApplication and runs the slots in order. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(UpgradeWindowTest)
#include "test_upgrade_window.moc"
