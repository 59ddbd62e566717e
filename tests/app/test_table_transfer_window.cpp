// The four transfer buttons of the page "命令表" against tolvane-sim: upload to a port, download
// it back, the count field, every message, and the refusal of one direction while the other runs.
#include <csignal>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUdpSocket>
#include <QtTest>

#include "app/command_page.h"
#include "app/command_table_model.h"
#include "app/main_window.h"
#include "app/table_transfer_controller.h"
#include "prompts/prompts.h"
#include "support/files.h"
#include "support/sim_process.h"
#include "support/window_fixture.h"

using namespace tolvane;
using tolvane::testing::SimProcess;

namespace {

CommandTable Rows(int n) {
    CommandTable rows;
    for (int i = 0; i < n; ++i)
        rows.push_back({std::to_string(i), "T" + std::to_string(i), std::to_string(1 + i % 2),
                        std::to_string(4660 + i), i % 2 ? "读写" : "只读"});
    return rows;
}

} // namespace

class TableTransferWindowTest : public QObject, tolvane::testing::WindowFixture {
    Q_OBJECT

    QString status() { return w<QLabel>("stat1_panel0")->text(); }
    // The first line of each information box: the message before the module is named.
    QStringList heads() const {
        QStringList out;
        for (const QString &text : prompts->texts("information"))
            out << text.section(QLatin1Char('\n'), 0, 0);
        return out;
    }
    CommandTableModel &table() { return window->commandPage().table(); }
    void click(const char *name) {
        QTest::mouseClick(window->findChild<QToolButton *>(QString::fromLatin1(name)),
                          Qt::LeftButton);
    }
    void search() {
        QTest::mouseClick(w<QToolButton>("btn13"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("查找完成,找到1个设备。"), 10000);
    }

  private slots:
    void init() {
        open();
        window->setSearchAddresses({QStringLiteral("127.0.0.1")});
        window->show();
    }
    void cleanup() { close(); }

    void uploadThenDownloadReturnsTheRows() {
        SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2", "--version", "52"});
        QVERIFY(!sim.waitReady().isEmpty());
        search();
        table().ReplaceRows(Rows(5));
        click("btn16");
        QVERIFY(w<QProgressBar>("pb1")->isVisible());
        QCOMPARE(w<QProgressBar>("pb1")->maximum(), 5);
        QTRY_COMPARE_WITH_TIMEOUT(heads(), QStringList{QStringLiteral("数据上传成功。")}, 10000);
        QCOMPARE(w<QLineEdit>("edtCmd_Count2")->text(), QStringLiteral("5"));
        QVERIFY(!w<QProgressBar>("pb1")->isVisible());
        // The message names the module and port the rows went to, as the page does.
        const QString mac = w<QLineEdit>("edtModule_MAC")->text();
        QCOMPARE(prompts->texts("information")[0],
                 QStringLiteral("数据上传成功。\n模块：127.0.0.2（MAC %1），端口2。").arg(mac));
        QCOMPARE(w<QLabel>("lblTarget")->text(),
                 QStringLiteral("上传和下载的目标模块：127.0.0.2（MAC %1）").arg(mac));

        table().ReplaceRows({});
        click("btn7");
        QTRY_COMPARE_WITH_TIMEOUT(prompts->texts("information").size(), 2, 10000);
        QCOMPARE(heads()[1], QStringLiteral("数据下载成功。"));
        // The module keeps no names.
        CommandTable expected = Rows(5);
        for (CommandRow &row : expected)
            row.name.clear();
        QCOMPARE(table().table(), expected);
        for (const auto &shown : prompts->shown)
            QCOMPARE(shown.caption, window->StartupTitle());
    }

    // Answers from any other address change nothing, even a flood of them during an upload.
    void foreignAnswersDuringUploadChangeNothing() {
        SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2", "--version", "52"});
        QVERIFY(!sim.waitReady().isEmpty());
        search();
        table().ReplaceRows(Rows(6));
        click("btn9");
        QUdpSocket forger;
        QVERIFY(forger.bind(QHostAddress(QStringLiteral("127.0.0.9")), 0));
        const QByteArray ack("\x55\xAA\x00\x00\x00\x00\x00\x00\x00\x00\x02\x0D\x0A", 13);
        const QByteArray done("\x55\xAA\x00\x00\x00\x00\x00\x00\xFF\x06\x02\x0D\x0A", 13);
        for (int i = 0; i < 200; ++i) {
            forger.writeDatagram(ack, QHostAddress(QStringLiteral("127.0.0.1")), 10006);
            forger.writeDatagram(done, QHostAddress(QStringLiteral("127.0.0.1")), 10006);
        }
        QTRY_COMPARE_WITH_TIMEOUT(heads(), QStringList{QStringLiteral("数据上传成功。")}, 10000);
        QCOMPARE(w<QLineEdit>("edtCmd_Count1")->text(), QStringLiteral("6"));
        table().ReplaceRows({});
        click("btn10");
        QTRY_COMPARE_WITH_TIMEOUT(prompts->texts("information").size(), 2, 10000);
        QCOMPARE(table().table().size(), std::size_t(6));
        QCOMPARE(table().table()[5].regAddress, std::string("4665"));
    }

    // An acknowledgement's box left open by the user holds up nothing: a download started while
    // it is open runs to its end.
    void openBoxDoesNotHoldUpADownload() {
        SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2", "--version", "52"});
        QVERIFY(!sim.waitReady().isEmpty());
        search();
        table().ReplaceRows(Rows(8));
        click("btn9");
        QTRY_COMPARE_WITH_TIMEOUT(prompts->texts("information").size(), 1, 10000);
        table().ReplaceRows({});
        prompts->shown.clear();
        bool downloadedWhileOpen = false;
        prompts->whileInformationOpen = [&](const QString &text) {
            QCOMPARE(text, QStringLiteral("接收成功。"));
            click("btn10");
            downloadedWhileOpen =
                QTest::qWaitFor([&] { return prompts->texts("information").size() == 2; }, 10000);
        };
        QTest::mouseClick(w<QToolButton>("btn15"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!prompts->whileInformationOpen, 5000);
        QVERIFY(downloadedWhileOpen);
        QVERIFY(prompts->texts("information")[1].startsWith(QStringLiteral("数据下载成功。")));
        QCOMPARE(table().table().size(), std::size_t(8));
    }

    // A download over a table changed since it was opened, saved or downloaded asks first
    // (default 否); 否 keeps the rows, 是 downloads. A table just downloaded is not asked about.
    void downloadOverChangedTableAsks() {
        SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2", "--version", "52"});
        QVERIFY(!sim.waitReady().isEmpty());
        search();
        table().ReplaceRows(Rows(3));
        click("btn9");
        QTRY_COMPARE_WITH_TIMEOUT(heads(), QStringList{QStringLiteral("数据上传成功。")}, 10000);
        table().AppendRecord({"new", "1", {}, "只读"}, "100");
        prompts->shown.clear();
        prompts->answerYes = false;
        click("btn10");
        QCOMPARE(prompts->texts("question").size(), 1);
        QVERIFY(prompts->shown.back().defaultNo);
        QCOMPARE(table().table().size(), std::size_t(4));
        QVERIFY(!window->transfer().downloadTickTimer()->isActive());

        prompts->answerYes = true;
        click("btn10");
        QTRY_COMPARE_WITH_TIMEOUT(heads(), QStringList{QStringLiteral("数据下载成功。")}, 10000);
        QCOMPARE(table().table().size(), std::size_t(3));
        prompts->shown.clear();
        click("btn10");
        QTRY_COMPARE_WITH_TIMEOUT(heads(), QStringList{QStringLiteral("数据下载成功。")}, 10000);
        QVERIFY(prompts->texts("question").isEmpty());
    }

    // Restarting a running download replaces only rows that download brought: it asks nothing
    // and runs to its end.
    void restartingARunningDownloadAsksNothing() {
        SimProcess sim(
            {"--modules", "1", "--first-ip", "127.0.0.2", "--version", "52", "--delay-ms", "40"});
        QVERIFY(!sim.waitReady().isEmpty());
        search();
        table().ReplaceRows(Rows(8));
        click("btn9");
        QTRY_COMPARE_WITH_TIMEOUT(heads(), QStringList{QStringLiteral("数据上传成功。")}, 10000);
        table().AppendRecord({"new", "1", {}, "只读"}, "100");
        prompts->shown.clear();
        prompts->answerYes = true;
        click("btn10");
        QCOMPARE(prompts->texts("question").size(), 1); // over the user's own change
        QTRY_VERIFY_WITH_TIMEOUT(table().table().size() >= 2, 10000);
        QVERIFY(window->transfer().downloadTickTimer()->isActive());
        QVERIFY(table().table().size() < 8);
        QVERIFY(table().changed());

        prompts->shown.clear();
        prompts->answerYes = false; // a question now would keep the half-downloaded rows
        click("btn10");
        QVERIFY(prompts->texts("question").isEmpty());
        QVERIFY(window->transfer().downloadTickTimer()->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(heads(), QStringList{QStringLiteral("数据下载成功。")}, 10000);
        QCOMPARE(table().table().size(), std::size_t(8));
        QCOMPARE(table().table()[7].regAddress, std::string("4667"));
        QVERIFY(prompts->texts("question").isEmpty());
    }

    // Closing the window (title bar or 设备 → 退出) while a table goes up or comes down asks
    // first, naming the transfer and what stopping it leaves, with 否 the default; only then
    // is the changed table asked about. Nothing stops until every question is answered for
    // closing: 否 (or 取消 at the table's question) keeps the window open and the transfer runs
    // to its end; 是 and then 否 to saving stops it, with no result box, and closes.
    void closingDuringATableTransferAsksFirst_data() {
        QTest::addColumn<bool>("download"); // else an upload
        QTest::addColumn<bool>("stop");     // the answer to the transfer's question
        QTest::addColumn<int>("save");      // the answer to the changed table's question
        QTest::addColumn<bool>("closes");
        const int no = int(Prompts::Answer::No);
        const int cancel = int(Prompts::Answer::Cancel);
        QTest::newRow("upload, 否") << false << false << no << false;
        QTest::newRow("upload, 是, table not saved") << false << true << no << true;
        QTest::newRow("upload, 是, then 取消") << false << true << cancel << false;
        QTest::newRow("download, 否") << true << false << no << false;
        QTest::newRow("download, 是, table not saved") << true << true << no << true;
    }
    void closingDuringATableTransferAsksFirst() {
        QFETCH(bool, download);
        QFETCH(bool, stop);
        QFETCH(int, save);
        QFETCH(bool, closes);
        SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2", "--version", "52"});
        QVERIFY(!sim.waitReady().isEmpty());
        search();
        table().ReplaceRows(Rows(30));
        click("btn9");
        if (download) {
            QTRY_COMPARE_WITH_TIMEOUT(heads(), QStringList{QStringLiteral("数据上传成功。")},
                                      20000);
            click("btn10");
        }
        QTimer *timer = download ? window->transfer().downloadTickTimer()
                                 : window->transfer().uploadTickTimer();
        QTRY_VERIFY_WITH_TIMEOUT(w<QProgressBar>("pb1")->value() >= 3, 20000);
        QVERIFY(table().changed());
        prompts->shown.clear();
        prompts->answerYes = stop;
        prompts->answer3 = Prompts::Answer(save);

        QCOMPARE(window->close(), closes);
        const QStringList asked = prompts->texts("question");
        QCOMPARE(asked.size(), stop ? 2 : 1);
        const QString running = download ? QStringLiteral("正在从端口1下载命令表（已收到 ")
                                         : QStringLiteral("正在上传命令表到端口1（已确认 ");
        const QString leaves =
            download ? QStringLiteral("共 30 行）。中断后命令表只有已收到的行；模块上的命令表"
                                      "不变。\n")
                     : QStringLiteral("共 30 行）。中断后模块的端口1只有已发送的行，没有结束帧，"
                                      "命令表不完整。\n");
        QVERIFY2(asked[0].startsWith(running), qPrintable(asked[0]));
        QVERIFY2(asked[0].contains(leaves), qPrintable(asked[0]));
        QVERIFY2(asked[0].endsWith(QStringLiteral("是：中断并退出；否：不退出，传输继续。")),
                 qPrintable(asked[0]));
        QVERIFY(prompts->shown[0].defaultNo);
        if (stop) {
            QVERIFY(prompts->shown[1].withCancel);
            QVERIFY2(asked[1].contains(QStringLiteral("退出")), qPrintable(asked[1]));
        }

        if (closes) {
            QVERIFY(!window->isVisible());
            QVERIFY(!timer->isActive());
            QVERIFY(prompts->texts("information").isEmpty());
            return;
        }
        QVERIFY(window->isVisible());
        QVERIFY(timer->isActive());
        const QString done =
            download ? QStringLiteral("数据下载成功。") : QStringLiteral("数据上传成功。");
        QTRY_VERIFY_WITH_TIMEOUT(heads().contains(done), 20000);
        if (download)
            QCOMPARE(table().table().size(), std::size_t(30));
        else
            QCOMPARE(w<QLineEdit>("edtCmd_Count1")->text(), QStringLiteral("30"));
    }

    // After a download the title names where the rows came from and no file: 保存 asks for a
    // file as 另存为 does, and the file that was open before is left as it was.
    void saveAfterADownloadAsksForAFile() {
        SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2", "--version", "52"});
        QVERIFY(!sim.waitReady().isEmpty());
        search();
        table().ReplaceRows(Rows(3));
        click("btn9");
        QTRY_COMPARE_WITH_TIMEOUT(heads(), QStringList{QStringLiteral("数据上传成功。")}, 10000);

        QTemporaryDir dir;
        const QString opened = dir.filePath(QStringLiteral("site.par"));
        const QByteArray original("[0]\nCmd_Order=0\nReg_Name=温度\nSlave_Address=7\n"
                                  "Reg_Address=300\nReg_Type=只读\n");
        QVERIFY(tolvane::testing::WriteFile(opened, original));
        prompts->answer3 = Prompts::Answer::No; // the uploaded rows were never saved
        prompts->files = {opened};
        click("btn12");
        QCOMPARE(window->windowTitle(), window->StartupTitle() + "--" + opened);

        prompts->shown.clear();
        click("btn10");
        QTRY_COMPARE_WITH_TIMEOUT(heads(), QStringList{QStringLiteral("数据下载成功。")}, 10000);
        QCOMPARE(window->windowTitle(),
                 window->StartupTitle() + QStringLiteral(" – 从 127.0.0.2 端口1下载的命令表"));

        const QString chosen = dir.filePath(QStringLiteral("downloaded"));
        prompts->shown.clear();
        prompts->answerYes = false; // no register optimisation
        prompts->files = {chosen};
        click("btn11");
        QCOMPARE(prompts->texts("save").size(), 1);
        QCOMPARE(prompts->texts("plain"), QStringList{QStringLiteral("保存成功！")});
        QCOMPARE(prompts->lastRequest.objectName, QStringLiteral("dlgSave1"));
        QVERIFY(prompts->files.empty());
        QFile open(opened);
        QVERIFY(open.open(QIODevice::ReadOnly));
        QCOMPARE(open.readAll(), original);
        QFile saved(chosen + ".par");
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        QVERIFY2(bytes.contains("Reg_Address=4662") && !bytes.contains("温度"), bytes);
        QCOMPARE(window->windowTitle(), window->StartupTitle() + "--" + chosen + ".par");
        QVERIFY(!table().changed());

        // The table now names that file: 保存 writes it without asking for one.
        prompts->shown.clear();
        click("btn11");
        QVERIFY(prompts->texts("save").isEmpty());
        QCOMPARE(prompts->texts("plain"), QStringList{QStringLiteral("保存成功！")});
    }

    // Order numbers 0, 5, 10: asked first, 否 the default; 否 sends nothing and keeps the
    // numbers, 是 renumbers the table (0, 1, 2) and uploads it.
    void orderNumbersOutOfSequenceAreAskedAbout() {
        SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2", "--version", "52"});
        QVERIFY(!sim.waitReady().isEmpty());
        search();
        CommandTable gaps = Rows(3);
        gaps[1].order = "5";
        gaps[2].order = "10";
        for (const bool yes : {false, true}) {
            prompts->shown.clear();
            prompts->answerYes = yes;
            table().ReplaceRows(gaps);
            click("btn9");
            QCOMPARE(prompts->texts("question").size(), 1);
            QVERIFY(prompts->texts("question")[0].contains(QStringLiteral("第 1 行")));
            QVERIFY(prompts->shown.front().defaultNo);
            if (!yes) {
                QVERIFY2(!w<QProgressBar>("pb1")->isVisible(), "否 started an upload");
                QCOMPARE(table().table()[2].order, std::string("10"));
                continue;
            }
            QTRY_COMPARE_WITH_TIMEOUT(heads(), QStringList{QStringLiteral("数据上传成功。")},
                                      10000);
            QCOMPARE(table().table()[2].order, std::string("2"));
        }
        prompts->shown.clear();
        table().ReplaceRows(Rows(3));
        click("btn9");
        QTRY_COMPARE_WITH_TIMEOUT(heads(), QStringList{QStringLiteral("数据上传成功。")}, 10000);
        QVERIFY2(prompts->texts("question").isEmpty(), "a table in sequence goes without a word");
    }

    // Rows whose slave or register address does not fit the row frame: one question naming each
    // cell, what the module would hold and the range (否 the default); 否 sends nothing, 是
    // uploads and the module holds the low bits.
    void valuesThatDoNotFitAreAskedAbout() {
        SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2", "--version", "52"});
        QVERIFY(!sim.waitReady().isEmpty());
        search();
        const CommandTable rows{{"0", "a", "255", "65535", "只读"},
                                {"1", "b", "300", "70000", "读写"},
                                {"2", "c", "-1", "65536", "只读"}};
        prompts->answerYes = false;
        table().ReplaceRows(rows);
        click("btn9");
        QCOMPARE(prompts->texts("question"),
                 QStringList{QStringLiteral(
                     "以下指令的数值超出模块能保存的范围，模块只保存其低位（行号从 0 数起）：\n"
                     "第 1 行 从站地址 300 将存为 44（0–255）\n"
                     "第 1 行 寄存器地址 70000 将存为 4464（0–65535）\n"
                     "第 2 行 从站地址 -1 将存为 255（0–255）\n"
                     "第 2 行 寄存器地址 65536 将存为 0（0–65535）\n"
                     "是否仍然上传？")});
        QVERIFY(prompts->shown.front().defaultNo);
        QVERIFY2(!w<QProgressBar>("pb1")->isVisible(), "否 started an upload");
        QVERIFY(!sim.err().contains(QStringLiteral("table row")));

        prompts->shown.clear();
        prompts->answerYes = true;
        click("btn9");
        QTRY_COMPARE_WITH_TIMEOUT(heads(), QStringList{QStringLiteral("数据上传成功。")}, 10000);
        QCOMPARE(table().table(), rows); // the table keeps what was typed
        table().ReplaceRows({});
        click("btn10");
        QTRY_COMPARE_WITH_TIMEOUT(heads().size(), 2, 10000);
        QCOMPARE(table().table(), (CommandTable{{"0", "", "255", "65535", "只读"},
                                                {"1", "", "44", "4464", "读写"},
                                                {"2", "", "255", "0", "只读"}}));
    }

    // A module that stopped answering: the status bar says which row is sent again how often.
    void repeatsShowInTheStatusBar() {
        SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2", "--version", "52"});
        QVERIFY(!sim.waitReady().isEmpty());
        search();
        QCOMPARE(sim.stop(SIGTERM), 0);
        table().ReplaceRows(Rows(2));
        click("btn9");
        QTRY_VERIFY_WITH_TIMEOUT(status().startsWith(QStringLiteral("第 0 行已重发 ")), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(status() != QStringLiteral("第 0 行已重发 1 次"), 5000);
        click("btn9"); // starting again ends the old one; closing the window ends this one
    }

    void eachDirectionRefusesTheOther() {
        SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2", "--version", "52"});
        QVERIFY(!sim.waitReady().isEmpty());
        search();
        table().ReplaceRows(Rows(3));
        click("btn9");
        click("btn7");
        QCOMPARE(prompts->texts("information"),
                 QStringList{QStringLiteral("正在上传数据,上传完成后重试。")});
        QTRY_VERIFY_WITH_TIMEOUT(!window->transfer().uploadTickTimer()->isActive(), 10000);
        prompts->shown.clear();
        w<QLineEdit>("edtCmd_Count1")->setText(QStringLiteral("3"));
        click("btn10");
        click("btn16");
        QCOMPARE(prompts->texts("information"),
                 QStringList{QStringLiteral("正在下载数据,下载完成后重试。")});
        QTRY_VERIFY_WITH_TIMEOUT(!window->transfer().downloadTickTimer()->isActive(), 10000);
        QCOMPARE(heads().last(), QStringLiteral("数据下载成功。"));
        QCOMPARE(table().table().size(), std::size_t(3));
    }

    void messagesWithoutAModuleOrData() {
        // Nothing to upload: at the first tick.
        click("btn9");
        QTRY_COMPARE_WITH_TIMEOUT(prompts->texts("information"),
                                  QStringList{QStringLiteral("没有可上传的数据。")}, 5000);
        // Rows, but no module selected.
        prompts->shown.clear();
        table().ReplaceRows(Rows(2));
        click("btn16");
        QTRY_COMPARE_WITH_TIMEOUT(
            prompts->texts("information"),
            QStringList{QStringLiteral("未选定目标模块,请在通讯设置里选择目标模块。")}, 5000);
        QVERIFY(!window->transfer().uploadTickTimer()->isActive());
        // A count that is not a number keeps the table.
        prompts->shown.clear();
        w<QLineEdit>("edtCmd_Count2")->setText(QStringLiteral("abc"));
        click("btn7");
        QCOMPARE(prompts->texts("information"),
                 QStringList{QStringLiteral("先读取数据,获取指令长度。")});
        QCOMPARE(table().table().size(), std::size_t(2));
        // A count of 0 ends at the first tick with an empty table.
        prompts->shown.clear();
        w<QLineEdit>("edtCmd_Count2")->setText(QStringLiteral("0"));
        click("btn7");
        QTRY_COMPARE_WITH_TIMEOUT(heads(), QStringList{QStringLiteral("数据下载成功。")}, 5000);
        QVERIFY(table().table().empty());
    }
};

QTEST_MAIN(TableTransferWindowTest)
#include "test_table_transfer_window.moc"
