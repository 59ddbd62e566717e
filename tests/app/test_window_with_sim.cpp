// Discovery and module commands through the real window against tolvane-sim on loopback.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUdpSocket>
#include <QtTest>

#include "app/elided_label.h"
#include "app/main_window.h"
#include "app/module_list_box.h"
#include "app/table_transfer_controller.h"
#include "support/files.h"
#include "support/forging_peer.h"
#include "support/sim_process.h"
#include "support/window_fixture.h"
#include "settings/parameter_view.h"

using namespace tolvane;
using tolvane::testing::SimProcess;

class WindowWithSimTest : public QObject, tolvane::testing::WindowFixture {
    Q_OBJECT

    QString status() { return w<QLabel>("stat1_panel0")->text(); }

    // Presses "搜索" and waits for the end of the search. A search that heard no module at all
    // is what a machine too loaded to run the simulator within the search's time gives: that
    // alone is tried again, at most twice (an answer lost among others still fails).
    void search(int expected) {
        const QString none = QStringLiteral("查找完成,找到0个设备。");
        for (int attempt = 0; attempt < 3; ++attempt) {
            QTest::mouseClick(w<QToolButton>("btn13"), Qt::LeftButton);
            QCOMPARE(w<QComboBox>("cbbModule_List")->count(), 0);
            QCOMPARE(w<QLineEdit>("edtModule_IP")->text(), QString());
            QTRY_VERIFY_WITH_TIMEOUT(status().startsWith(QStringLiteral("查找完成")), 10000);
            if (expected == 0 || status() != none)
                break;
        }
        QCOMPARE(status(), QStringLiteral("查找完成,找到%1个设备。").arg(expected));
    }

    // Sends a search request of the test's own to the simulated module at `ip` and waits until
    // the simulator has logged it: whatever the window sent that module before is logged by
    // then, since the module takes its datagrams in turn.
    static bool LoggedUpToNow(SimProcess &sim, const QString &ip) {
        QUdpSocket marker;
        if (!marker.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0))
            return false;
        const QByteArray search("\x55\xAA\x01\x04\x03\x0D\x0A", 7);
        marker.writeDatagram(search, QHostAddress(ip), 1501);
        return sim.waitLog(
            QStringLiteral("%1: search from 127.0.0.1:%2").arg(ip).arg(marker.localPort()));
    }

  private slots:
    void init() {
        open();
        window->setSearchAddresses({QStringLiteral("127.0.0.1")});
        window->show();
    }
    void cleanup() { close(); }

    void searchListsModulesInArrivalOrderAndShowsTheFirst() {
        SimProcess sim(
            {"--modules", "2", "--first-ip", "127.0.0.2", "--version", "150,30", "--quiet"});
        QVERIFY(!sim.waitReady().isEmpty());
        w<QTabWidget>("pgc1")->setTabVisible(1, true);
        search(2);
        auto *list = w<QComboBox>("cbbModule_List");
        QCOMPARE(list->itemText(0), QStringLiteral("127.0.0.2"));
        QCOMPARE(list->itemText(1), QStringLiteral("127.0.0.3"));
        QCOMPARE(list->currentIndex(), 0);
        QCOMPARE(w<QLineEdit>("edtModule_IP")->text(), QStringLiteral("127.0.0.2"));
        QCOMPARE(w<QLineEdit>("edtModule_Version")->text(), QStringLiteral("V150"));
        QCOMPARE(w<QLineEdit>("UDP_RemoteIP")->text(), QStringLiteral("127.0.0.1"));
        QVERIFY(!w<QTabWidget>("pgc1")->isTabVisible(1));
        QVERIFY(w<QWidget>("lbl6")->isHidden());

        // Choosing the other module shows exactly its block.
        list->setCurrentIndex(1);
        window->onModuleChosen(1);
        QCOMPARE(w<QLineEdit>("edtModule_Version")->text(), QStringLiteral("V30"));
        QCOMPARE(*window->currentBlock(), window->session().modules().block(1));

        // An answer after the end is appended; the shown module and the status stay. It comes
        // from the address it states, as a module's does.
        QUdpSocket late;
        QVERIFY(late.bind(QHostAddress(QStringLiteral("127.0.0.9")), 0));
        QByteArray block(210, 0);
        block[8] = 127, block[9] = 0, block[10] = 0, block[11] = 9;
        late.writeDatagram(block, QHostAddress(QStringLiteral("127.0.0.1")), 10006);
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), 3, 5000);
        QCOMPARE(list->itemText(2), QStringLiteral("127.0.0.9"));
        QCOMPARE(list->currentIndex(), 1);
        QCOMPARE(status(), QStringLiteral("查找完成,找到2个设备。"));
    }

    void eachLocalAddressSearchesAndEveryAnswerIsListed() {
        SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2"});
        QVERIFY(!sim.waitReady().isEmpty());
        window->setSearchAddresses({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.5")});
        search(2);
        auto *list = w<QComboBox>("cbbModule_List");
        QCOMPARE(list->itemText(0), QStringLiteral("127.0.0.2"));
        QCOMPARE(list->itemText(1), QStringLiteral("127.0.0.2"));
        QVERIFY(sim.waitLog(QStringLiteral("search from 127.0.0.1:10006")));
        QVERIFY(sim.waitLog(QStringLiteral("search from 127.0.0.5:10006")));
        // Each answer names the address its search came from; the first one is shown.
        QCOMPARE(w<QLineEdit>("UDP_RemoteIP")->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(window->session().endpoint().boundAddress(), QStringLiteral("127.0.0.5"));
    }

    void writeRebootAndFactoryResetAreAcknowledged() {
        SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2", "--version", "52"});
        QVERIFY(!sim.waitReady().isEmpty());
        search(1);
        w<QLineEdit>("edtDesc_Port1")->setText(QStringLiteral("4321"));
        w<QComboBox>("cbbWK2")->setCurrentIndex(2);
        const ModuleParams built = BuildModuleParams(*window->currentBlock(), window->ReadFields());

        QTest::mouseClick(w<QToolButton>("btn15"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(prompts->texts("information"),
                                  QStringList{QStringLiteral("接收成功。")}, 5000);
        // The module now holds the block byte for byte as built; its next search answer
        // differs only in the configuration socket's address, which it fills per search.
        search(1);
        ModuleParams stored = window->session().modules().block(0);
        stored.setIp(offs::socket(1) + offs::SockRemoteIp, {255, 255, 255, 255});
        QCOMPARE(stored, built);
        QCOMPARE(w<QLineEdit>("edtDesc_Port1")->text(), QStringLiteral("4321"));

        prompts->shown.clear();
        QTest::mouseClick(w<QToolButton>("btn14"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(prompts->texts("information"),
                                  QStringList{QStringLiteral("模块重启成功。")}, 5000);
        QVERIFY(prompts->texts("question").isEmpty());

        prompts->shown.clear();
        prompts->answerYes = false;
        QTest::mouseClick(w<QToolButton>("btn3"), Qt::LeftButton);
        // The question names the module it would reset.
        QCOMPARE(prompts->texts("question"),
                 QStringList{QStringLiteral("是否恢复模块参数到出厂状态？\n"
                                            "模块：127.0.0.2（MAC 00-00-00-22-36-78）")});
        QVERIFY(prompts->shown.back().defaultNo); // Enter keeps the module as it is
        prompts->answerYes = true;
        QTest::mouseClick(w<QToolButton>("btn3"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(prompts->texts("information"),
                                  QStringList{QStringLiteral("模块重启成功。")}, 5000);
        QVERIFY(sim.waitLog(QStringLiteral("factory reset"), 1));
        QCOMPARE(sim.err().count(QStringLiteral("factory reset")), 1);
        search(1);
        QCOMPARE(w<QLineEdit>("edtDesc_Port1")->text(), QStringLiteral("102"));
    }

    // A value that does not fit its bytes is stored by its low bits: the write asks first, in one
    // question naming each field, what will be stored and the range; 否 writes nothing, 是 writes
    // the low bits. A value at its limit goes without a question.
    void valuesThatDoNotFitAreAskedAbout() {
        SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2"});
        QVERIFY(!sim.waitReady().isEmpty());
        search(1);
        const struct {
            const char *field, *typed, *line, *held;
        } values[] = {
            {"edtModule_DNS2", "8.8.4.260", "DNS2 8.8.4.260 将存为 8.8.4.4（每段 0–255）",
             "8.8.4.4"},
            {"edtUart_UID1", "300", "端口ID（端口1） 300 将存为 44（0–255）", "44"},
            {"edtDesc_IP1", "192.168.0.300",
             "目标IP（端口1） 192.168.0.300 将存为 192.168.0.44（每段 0–255）", "192.168.0.44"},
            {"edtLocal_Port1", "70000", "本地端口（端口1） 70000 将存为 4464（0–65535）", "4464"},
            {"edtS7_Interval1", "9999999", "循环周期（端口1） 9999999 将存为 38527（0–65535）",
             "38527"},
            {"edtDesc_Port2", "65536", "目标端口（端口2） 65536 将存为 0（0–65535）", "0"},
            {"edtDelaytime2", "-1", "延时时间（端口2） -1 将存为 255（0–255）", "255"},
        };
        for (const auto &v : values)
            w<QLineEdit>(v.field)->setText(QString::fromUtf8(v.typed));
        prompts->answerYes = false;
        QTest::mouseClick(w<QToolButton>("btn15"), Qt::LeftButton);
        const QStringList asked = prompts->texts("question");
        QCOMPARE(asked.size(), 1);
        QStringList lines;
        for (const auto &v : values)
            lines << QString::fromUtf8(v.line);
        QCOMPARE(asked[0], QStringLiteral("以下数值超出模块能保存的范围，模块只保存其低位：\n") +
                               lines.join(QLatin1Char('\n')) + QStringLiteral("\n是否仍然写入？"));
        QVERIFY(prompts->shown.back().defaultNo);
        QVERIFY(prompts->texts("information").isEmpty());

        prompts->shown.clear();
        prompts->answerYes = true;
        QTest::mouseClick(w<QToolButton>("btn15"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(prompts->texts("information"),
                                  QStringList{QStringLiteral("接收成功。")}, 5000);
        // The module took one write, the one after 是: 否 sent nothing.
        QVERIFY(LoggedUpToNow(sim, QStringLiteral("127.0.0.2")));
        QCOMPARE(sim.err().count(QStringLiteral("write accepted")), 1);
        search(1);
        for (const auto &v : values)
            QCOMPARE(w<QLineEdit>(v.field)->text(), QString::fromUtf8(v.held));

        // At the limits: written without a question.
        w<QLineEdit>("edtLocal_Port1")->setText(QStringLiteral("65535"));
        w<QLineEdit>("edtUart_UID1")->setText(QStringLiteral("255"));
        w<QLineEdit>("edtDesc_IP1")->setText(QStringLiteral("255.255.255.255"));
        prompts->shown.clear();
        QTest::mouseClick(w<QToolButton>("btn15"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(prompts->texts("information"),
                                  QStringList{QStringLiteral("接收成功。")}, 5000);
        QVERIFY(prompts->texts("question").isEmpty());
    }

    // A parameter file keeps its text as written: it loads, the field shows what the file says,
    // and the write is what asks.
    void loadedValuesThatDoNotFitAreAskedAboutAtTheWrite() {
        SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2"});
        QVERIFY(!sim.waitReady().isEmpty());
        search(1);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("port1.Par"));
        QVERIFY(tolvane::testing::WriteFile(file, "[PORT1]\nLocalPort=70000\nID=256\n"));
        prompts->files = {file};
        QTest::mouseClick(w<QToolButton>("btn2"), Qt::LeftButton);
        QCOMPARE(w<QLineEdit>("edtLocal_Port1")->text(), QStringLiteral("70000"));
        QCOMPARE(w<QLineEdit>("edtUart_UID1")->text(), QStringLiteral("256"));
        QVERIFY(prompts->texts("error").isEmpty());
        prompts->shown.clear();
        prompts->answerYes = false;
        QTest::mouseClick(w<QToolButton>("btn15"), Qt::LeftButton);
        const QStringList asked = prompts->texts("question");
        QCOMPARE(asked.size(), 1);
        QVERIFY2(
            asked[0].contains(QStringLiteral("端口ID（端口1） 256 将存为 0（0–255）\n"
                                             "本地端口（端口1） 70000 将存为 4464（0–65535）")),
            qPrintable(asked[0]));
        QVERIFY(LoggedUpToNow(sim, QStringLiteral("127.0.0.2")));
        QVERIFY(!sim.err().contains(QStringLiteral("write accepted")));
    }

    // A MAC that is not a station's (an odd first byte, all 0, all FF), typed or loaded, stops
    // the write with a plain message naming the rule, before any question; an even one goes.
    void macThatIsNotAStationsIsRefused() {
        SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2"});
        QVERIFY(!sim.waitReady().isEmpty());
        search(1);
        const struct {
            const char *typed, *message;
        } refused[] = {
            {"01-00-00-22-36-7B",
             "MAC地址第一个字节必须为偶数：01-00-00-22-36-7B 是组播地址，不能用作模块的地址。"},
            {"00-00-00-00-00-00",
             "MAC地址 00-00-00-00-00-00 不能使用：全为 0 不是任何模块的地址。"},
            {"FF-FF-FF-FF-FF-FF", "MAC地址 FF-FF-FF-FF-FF-FF 是广播地址，不能用作模块的地址。"},
        };
        // With a value that does not fit as well: the refusal comes first, and nothing is asked.
        w<QLineEdit>("edtLocal_Port1")->setText(QStringLiteral("70000"));
        for (const auto &r : refused) {
            prompts->shown.clear();
            w<QLineEdit>("edtModule_MAC")->setText(QString::fromUtf8(r.typed));
            QTest::mouseClick(w<QToolButton>("btn15"), Qt::LeftButton);
            QCOMPARE(prompts->texts("plain"), QStringList{QString::fromUtf8(r.message)});
            QCOMPARE(prompts->shown.size(), 1);
        }
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("mac.Par"));
        QVERIFY(
            tolvane::testing::WriteFile(file, "[Net]\nuIP=127.0.0.2\nuMac=01-00-00-22-36-7B\n"));
        prompts->files = {file};
        QTest::mouseClick(w<QToolButton>("btn2"), Qt::LeftButton);
        QCOMPARE(w<QLineEdit>("edtModule_MAC")->text(), QStringLiteral("01-00-00-22-36-7B"));
        prompts->shown.clear();
        QTest::mouseClick(w<QToolButton>("btn15"), Qt::LeftButton);
        QCOMPARE(prompts->texts("plain"), QStringList{QString::fromUtf8(refused[0].message)});
        QVERIFY(LoggedUpToNow(sim, QStringLiteral("127.0.0.2")));
        QVERIFY(!sim.err().contains(QStringLiteral("write accepted")));

        search(1);
        w<QLineEdit>("edtModule_MAC")->setText(QStringLiteral("02-00-00-22-36-7B"));
        prompts->shown.clear();
        prompts->answerYes = true; // the identity question: the MAC changes
        QTest::mouseClick(w<QToolButton>("btn15"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(prompts->texts("information"),
                                  QStringList{QStringLiteral("接收成功。")}, 5000);
        QVERIFY(prompts->texts("plain").isEmpty());
        search(1);
        QCOMPARE(w<QLineEdit>("edtModule_MAC")->text(), QStringLiteral("02-00-00-22-36-7B"));
    }

    // A write that would change the module's MAC, or its IP to one a parameter file brought,
    // asks first (否 the default) naming the field, the module's value and the new one; 否
    // sends nothing. An IP typed by hand is a move on purpose and is not asked about.
    void identityChangesAreAskedAbout() {
        SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2", "--mac", "00-00-00-00-00-0A"});
        QVERIFY(!sim.waitReady().isEmpty());
        search(1);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("port1.Par"));
        QVERIFY(tolvane::testing::WriteFile(file, "[PORT1]\nID=9\n"));
        prompts->files = {file};
        QTest::mouseClick(w<QToolButton>("btn2"), Qt::LeftButton);
        const QStringList loaded = prompts->texts("information");
        QCOMPARE(loaded.size(), 1);
        QVERIFY2(loaded[0].contains(QStringLiteral("模块地址将改为 192.168.0.3")) &&
                     loaded[0].contains(QStringLiteral("Mac地址将改为 00-00-00-22-36-78")),
                 qPrintable(loaded[0]));

        const QString ipLine = QStringLiteral("模块地址：模块现为 127.0.0.2，将改为 192.168.0.3");
        const QString macLine =
            QStringLiteral("Mac地址：模块现为 00-00-00-00-00-0A，将改为 00-00-00-22-36-78");
        prompts->shown.clear();
        prompts->answerYes = false;
        QTest::mouseClick(w<QToolButton>("btn15"), Qt::LeftButton);
        QCOMPARE(prompts->texts("question").size(), 1);
        QVERIFY2(prompts->texts("question")[0].contains(ipLine) &&
                     prompts->texts("question")[0].contains(macLine),
                 qPrintable(prompts->texts("question")[0]));
        QVERIFY(prompts->shown.back().defaultNo);

        // The address typed back by hand: only the MAC is asked about. 否 sends nothing.
        w<QLineEdit>("edtModule_IP")->setText(QStringLiteral("127.0.0.2"));
        prompts->shown.clear();
        QTest::mouseClick(w<QToolButton>("btn15"), Qt::LeftButton);
        QCOMPARE(prompts->texts("question").size(), 1);
        QVERIFY(prompts->texts("question")[0].contains(macLine));
        QVERIFY(!prompts->texts("question")[0].contains(QStringLiteral("模块地址")));
        QVERIFY(prompts->texts("information").isEmpty());
        QVERIFY(!sim.err().contains(QStringLiteral("write accepted")));

        // 是 writes the new MAC, the module's first write: neither 否 sent anything.
        prompts->shown.clear();
        prompts->answerYes = true;
        QTest::mouseClick(w<QToolButton>("btn15"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(prompts->texts("information"),
                                  QStringList{QStringLiteral("接收成功。")}, 5000);
        QVERIFY(LoggedUpToNow(sim, QStringLiteral("127.0.0.2")));
        QCOMPARE(sim.err().count(QStringLiteral("write accepted")), 1);
        search(1);
        QCOMPARE(w<QLineEdit>("edtModule_MAC")->text(), QStringLiteral("00-00-00-22-36-78"));

        // Nothing of the identity changes: no question.
        prompts->shown.clear();
        QTest::mouseClick(w<QToolButton>("btn15"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(prompts->texts("information"),
                                  QStringList{QStringLiteral("接收成功。")}, 5000);
        QVERIFY(prompts->texts("question").isEmpty());
    }

    // A new IP or MAC that another module of the last search already has is named in the
    // question, with that module's IP and MAC; a module found from two local addresses is
    // named once. 否 sends nothing.
    void identityQuestionNamesTheModuleThatHasTheNewValue() {
        SimProcess sim({"--modules", "3", "--first-ip", "127.0.0.2", "--mac",
                        "00-00-00-00-00-0A,00-00-00-22-36-78,00-00-00-00-00-0C"});
        QVERIFY(!sim.waitReady().isEmpty());
        window->setSearchAddresses({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.5")});
        search(6);
        QCOMPARE(w<QLineEdit>("edtModule_IP")->text(), QStringLiteral("127.0.0.2"));
        // The file brings 127.0.0.4 and, having no MAC, the default 00-00-00-22-36-78.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("other.Par"));
        QVERIFY(tolvane::testing::WriteFile(file, "[Net]\nuIP=127.0.0.4\n"));
        prompts->files = {file};
        QTest::mouseClick(w<QToolButton>("btn2"), Qt::LeftButton);
        QCOMPARE(w<QLineEdit>("edtModule_IP")->text(), QStringLiteral("127.0.0.4"));

        prompts->shown.clear();
        prompts->answerYes = false;
        QTest::mouseClick(w<QToolButton>("btn15"), Qt::LeftButton);
        QCOMPARE(prompts->texts("question"),
                 QStringList{QStringLiteral(
                     "这次写入会改变模块的身份：\n"
                     "模块地址：模块现为 127.0.0.2，将改为 127.0.0.4，已属于上次搜索到的另一个"
                     "模块 127.0.0.4（MAC 00-00-00-00-00-0C）\n"
                     "Mac地址：模块现为 00-00-00-00-00-0A，将改为 00-00-00-22-36-78，已属于上次"
                     "搜索到的另一个模块 127.0.0.3（MAC 00-00-00-22-36-78）\n"
                     "改后网络上可能出现两个同样地址的模块。是否仍然写入？")});
        QVERIFY(prompts->shown.back().defaultNo);
        QVERIFY(LoggedUpToNow(sim, QStringLiteral("127.0.0.2")));
        QVERIFY(!sim.err().contains(QStringLiteral("write accepted")));
    }

    void badFieldsAndForeignBindAddressSendNothing() {
        SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2"});
        QVERIFY(!sim.waitReady().isEmpty());
        search(1);
        w<QLineEdit>("edtModule_GateWay")->setText(QString());
        QTest::mouseClick(w<QToolButton>("btn15"), Qt::LeftButton);
        QCOMPARE(prompts->texts("plain"), QStringList{QStringLiteral("网关不能为空.")});
        QCOMPARE(w<QLineEdit>("edtModule_GateWay")->text(), QString());
        w<QLineEdit>("edtModule_GateWay")->setText(QStringLiteral("127.0.0.1"));
        w<QLineEdit>("edtDesc_IP2")->setText(QStringLiteral("10.1"));
        QTest::mouseClick(w<QToolButton>("btn15"), Qt::LeftButton);
        QCOMPARE(prompts->texts("error").size(), 1);
        QVERIFY(prompts->texts("error")[0].contains(QStringLiteral("“10.1”")));
        QVERIFY(prompts->texts("error")[0].contains(QStringLiteral("端口2 目标IP")));

        // An address this host does not have: the bind fails and names it.
        w<QLineEdit>("UDP_RemoteIP")->setText(QStringLiteral("198.51.100.77"));
        QTest::mouseClick(w<QToolButton>("btn14"), Qt::LeftButton);
        QCOMPARE(prompts->texts("error").size(), 2);
        QVERIFY(prompts->texts("error")[1].contains(QStringLiteral("198.51.100.77")));
        QVERIFY(!window->session().endpoint().isActive());
        QVERIFY(!sim.err().contains(QStringLiteral("reboot")));
        QVERIFY(!sim.err().contains(QStringLiteral("write accepted")));
    }

    void moduleWithoutLayoutIsNotShownOrWritten() {
        SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2", "--version", "100"});
        QVERIFY(!sim.waitReady().isEmpty());
        search(1);
        QCOMPARE(prompts->texts("information").size(), 1);
        QVERIFY(prompts->texts("information")[0].contains(QStringLiteral("V100")));
        QCOMPARE(w<QLineEdit>("edtModule_IP")->text(), QString());
        QVERIFY(!window->currentBlock());
        QTest::mouseClick(w<QToolButton>("btn15"), Qt::LeftButton);
        QCOMPARE(prompts->texts("information").size(), 2);
        QVERIFY(!sim.err().contains(QStringLiteral("write")));
    }

    // Two MACs claim 127.0.0.3 (one of them answering from 127.0.0.2) and one MAC is used
    // twice: each entry's tooltip says what is wrong, one status line sums it up, and a send to
    // the shared address asks first (否 the default).
    void searchFlagsAndSharedAddressQuestion() {
        auto sim = std::make_unique<SimProcess>(
            QStringList{"--modules", "3", "--first-ip", "127.0.0.2", "--ip-in-block", "127.0.0.3",
                        "--mac", "00-00-00-00-00-01,00-00-00-00-00-02,00-00-00-00-00-01"});
        QVERIFY(!sim->waitReady().isEmpty());
        search(3);
        auto *list = w<QComboBox>("cbbModule_List");
        const QString sharedIp =
            QStringLiteral("IP 重复：127.0.0.3 由多个模块报告（MAC "
                           "00-00-00-00-00-01, 00-00-00-00-00-02），发往它的"
                           "命令不知会到哪一个。请给其中一个改一个不重复的IP。");
        const QString sharedMac =
            QStringLiteral("MAC 重复：00-00-00-00-00-01 由多个模块报告，MAC 应当唯一。");
        const QString otherSender = QStringLiteral(
            "来源不符：这个应答来自 127.0.0.2，不是来自它声称的 127.0.0.3，可能是冒充的。");
        QStringList tips;
        for (int i = 0; i < list->count(); ++i) {
            const QString mac = QString::fromStdString(MacToText([&] {
                std::array<std::uint8_t, 6> m{};
                for (std::size_t k = 0; k < m.size(); ++k)
                    m[k] = window->session().modules().block(i).u8(offs::Mac + k);
                return m;
            }()));
            tips << list->itemText(i) + u' ' + mac + u'|' +
                        list->itemData(i, Qt::ToolTipRole).toString();
        }
        tips.sort();
        // The entries of the shared IP name their MACs; the others stay plain IP texts.
        QCOMPARE(tips,
                 QStringList({"127.0.0.3（MAC 00-00-00-00-00-01） 00-00-00-00-00-01|" + sharedIp +
                                  u'\n' + sharedMac + u'\n' + otherSender,
                              "127.0.0.3（MAC 00-00-00-00-00-02） 00-00-00-00-00-02|" + sharedIp,
                              "127.0.0.4 00-00-00-00-00-01|" + sharedMac}));
        QCOMPARE(w<QLabel>("lblSearchFlags")->text(),
                 QStringLiteral("注意 – IP 重复：127.0.0.3；MAC 重复：00-00-00-00-00-01；来源不符："
                                "127.0.0.3（详情见模块列表条目的提示）"));

        list->setCurrentIndex(list->findText(QStringLiteral("127.0.0.3（MAC 00-00-00-00-00-01）")));
        window->onModuleChosen(list->currentIndex());
        // Too long for the closed box, an entry keeps its IP and the end of its MAC.
        auto *box = w<ModuleListBox>("cbbModule_List");
        box->setFixedWidth(
            box->fontMetrics().horizontalAdvance(QStringLiteral("127.0.0.3（MAC 00-00")) + 40);
        QTRY_COMPARE(box->width(), box->minimumWidth());
        const QString closed = box->displayedText();
        QVERIFY(closed.contains(QChar(0x2026)));
        QVERIFY2(closed.startsWith(QStringLiteral("127.0.0.3")) &&
                     closed.endsWith(QStringLiteral("-01）")),
                 qPrintable(closed));
        prompts->shown.clear();
        prompts->answerYes = false;
        QTest::mouseClick(w<QToolButton>("btn14"), Qt::LeftButton);
        QCOMPARE(prompts->texts("question").size(), 1);
        QVERIFY(prompts->texts("question")[0].startsWith(
            QStringLiteral("在这次搜索中，127.0.0.3 由多个模块应答（MAC 00-00-00-00-00-01, "
                           "00-00-00-00-00-02）")));
        QVERIFY(prompts->shown.back().defaultNo);
        QVERIFY(prompts->texts("information").isEmpty()); // nothing was sent

        prompts->answerYes = true;
        QTest::mouseClick(w<QToolButton>("btn14"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(prompts->texts("information"),
                                  QStringList{QStringLiteral("模块重启成功。")}, 5000);
        // One reboot reached the module, the one after 是.
        QVERIFY(LoggedUpToNow(*sim, QStringLiteral("127.0.0.3")));
        QCOMPARE(sim->err().count(QStringLiteral("127.0.0.3: reboot from")), 1);

        // A search without problems clears the line and the tooltips.
        sim.reset();
        SimProcess plain({"--modules", "1", "--first-ip", "127.0.0.2"});
        QVERIFY(!plain.waitReady().isEmpty());
        search(1);
        QVERIFY(w<QLabel>("lblSearchFlags")->text().isEmpty());
        QVERIFY(!list->itemData(0, Qt::ToolTipRole).isValid());
    }

    // The port-2 buttons follow the selected module's version by the settings tab's rule: the
    // late layout above version 100 has port 1 only, so they are disabled and their tooltips say
    // why; the early layout and versions up to 100 keep them.
    void portTwoButtonsFollowTheSelectedModule() {
        SimProcess sim(
            {"--modules", "4", "--first-ip", "127.0.0.2", "--version", "150,52,120,30", "--quiet"});
        QVERIFY(!sim.waitReady().isEmpty());
        search(4);
        auto *list = w<QComboBox>("cbbModule_List");
        auto *upload2 = w<QToolButton>("btn16");
        auto *download2 = w<QToolButton>("btn7");
        const struct {
            const char *version;
            bool port2;
        } cases[] = {{"V150", false}, {"V52", true}, {"V120", true}, {"V30", true}};
        for (int i = 0; i < 4; ++i) {
            list->setCurrentIndex(i);
            window->onModuleChosen(i);
            const QString ip = QStringLiteral("127.0.0.%1").arg(i + 2);
            QCOMPARE(w<QLineEdit>("edtModule_Version")->text(), QString(cases[i].version));
            QCOMPARE(upload2->isEnabled(), cases[i].port2);
            QCOMPARE(download2->isEnabled(), cases[i].port2);
            // The same rule as the settings tab of port 2.
            QCOMPARE(w<QTabWidget>("pgc1")->isTabVisible(1), cases[i].port2);
            const QString why =
                cases[i].port2
                    ? QString()
                    : QStringLiteral(
                          "\n所选模块 %1 的版本 %2 只有端口1（通讯设置页也不显示端口2）。")
                          .arg(ip, QString(cases[i].version));
            QCOMPARE(upload2->toolTip(), QStringLiteral("上传数据到端口2") + why);
            QCOMPARE(download2->toolTip(), QStringLiteral("从端口2下载数据") + why);
            // Port 1 is always offered.
            QVERIFY(w<QToolButton>("btn9")->isEnabled());
            QVERIFY(w<QToolButton>("btn10")->isEnabled());
        }

        // A disabled button sends nothing when clicked.
        list->setCurrentIndex(0);
        window->onModuleChosen(0);
        prompts->shown.clear();
        QTest::mouseClick(upload2, Qt::LeftButton);
        QTest::mouseClick(download2, Qt::LeftButton);
        QVERIFY(prompts->shown.empty());
        QVERIFY(!window->transfer().downloadTickTimer()->isActive());
    }

    // Three flags make a summary wider than the status bar: it ends in "…" inside the window
    // rather than being cut off, and its tooltip holds the whole text.
    void statusSummaryIsElidedWithTheWholeTextInItsTooltip() {
        // Two modules state 127.0.0.3 with different MACs; an answer sent from here during the
        // search shares the first MAC and states an address outside 127.0.0.1/8.
        SimProcess sim({"--modules", "2", "--first-ip", "127.0.0.2", "--ip-in-block", "127.0.0.3",
                        "--mac", "00-00-00-00-00-01,00-00-00-00-00-02", "--quiet"});
        QVERIFY(!sim.waitReady().isEmpty());
        QUdpSocket outside;
        QVERIFY(outside.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        QByteArray block(210, 0);
        block[7] = 1;                                              // MAC 00-00-00-00-00-01
        block[8] = 10, block[9] = 0, block[10] = 0, block[11] = 5; // Ip 10.0.0.5
        QTest::mouseClick(w<QToolButton>("btn13"), Qt::LeftButton);
        // Once the search has sent from 127.0.0.1, which the first answer shows.
        QTRY_VERIFY_WITH_TIMEOUT(w<QComboBox>("cbbModule_List")->count() >= 1, 10000);
        outside.writeDatagram(block, QHostAddress(QStringLiteral("127.0.0.1")), 10006);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("查找完成,找到3个设备。"), 10000);
        const QString summary = QStringLiteral(
            "注意 – IP 重复：127.0.0.3；MAC 重复：00-00-00-00-00-01；来源不符："
            "10.0.0.5, 127.0.0.3；不在本机子网：10.0.0.5（详情见模块列表条目的提示）");
        auto *flags = w<ElidedLabel>("lblSearchFlags");
        QCOMPARE(flags->text(), summary);
        QCOMPARE(flags->toolTip(), summary);
        const QString shown = flags->displayedText();
        QVERIFY2(shown.endsWith(QChar(0x2026)) && shown.size() > 10, qPrintable(shown));
        QVERIFY(summary.startsWith(shown.chopped(1)));
        QVERIFY(flags->fontMetrics().horizontalAdvance(shown) <= flags->contentsRect().width());
        // The label ends inside the window.
        const QRect inWindow(flags->mapTo(window.get(), QPoint(0, 0)), flags->size());
        QVERIFY2(inWindow.right() < window->width(),
                 qPrintable(QStringLiteral("%1 >= %2").arg(inWindow.right()).arg(window->width())));
    }

    // A host at 127.0.0.9 answers every search first with an edited copy of the module's block
    // (gateway 10.1.1.254: bytes 16-19): both entries are marked with their sender, the status
    // line says the answers disagree, and a send to either asks first (否 the default).
    void forgedAnswerIsMarkedAndASendAsks() {
        SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2", "--delay-ms", "25"});
        QVERIFY(!sim.waitReady().isEmpty());
        testing::ForgingPeer forger(
            QHostAddress(QStringLiteral("127.0.0.9")), QHostAddress(QStringLiteral("127.0.0.2")),
            [](QByteArray &b) { b[16] = 10, b[17] = 1, b[18] = 1, b[19] = char(254); });
        QVERIFY(forger.ready());
        search(2);
        auto *list = w<QComboBox>("cbbModule_List");
        QStringList entries{list->itemText(0), list->itemText(1)};
        entries.sort();
        QCOMPARE(entries, QStringList({QStringLiteral("127.0.0.2（来自 127.0.0.2）"),
                                       QStringLiteral("127.0.0.2（来自 127.0.0.9）")}));
        QCOMPARE(w<QLabel>("lblSearchFlags")->text(),
                 QStringLiteral("注意 – 应答不一致：127.0.0.2；来源不符：127.0.0.2（详情见模块"
                                "列表条目的提示）"));
        const int forged = list->findText(QStringLiteral("127.0.0.2（来自 127.0.0.9）"));
        QVERIFY(list->itemData(forged, Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("来源不符：这个应答来自 127.0.0.9，不是来自它声称的 "
                                             "127.0.0.2")));

        // The forged entry shows the forged values; a write asks, and 否 sends nothing.
        list->setCurrentIndex(forged);
        window->onModuleChosen(forged);
        QCOMPARE(w<QLineEdit>("edtModule_GateWay")->text(), QStringLiteral("10.1.1.254"));
        prompts->shown.clear();
        prompts->answerYes = false;
        QTest::mouseClick(w<QToolButton>("btn15"), Qt::LeftButton);
        const QStringList questions = prompts->texts("question");
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions[0].contains(QStringLiteral("这个应答来自 127.0.0.9")) &&
                     questions[0].endsWith(QStringLiteral("是否仍然发送？")),
                 qPrintable(questions[0]));
        QVERIFY(prompts->shown.back().defaultNo);

        // The module's own entry asks too (its answers disagree); 是 sends its own values.
        const int own = list->findText(QStringLiteral("127.0.0.2（来自 127.0.0.2）"));
        list->setCurrentIndex(own);
        window->onModuleChosen(own);
        QVERIFY(w<QLineEdit>("edtModule_GateWay")->text() != QStringLiteral("10.1.1.254"));
        prompts->shown.clear();
        prompts->answerYes = true;
        QTest::mouseClick(w<QToolButton>("btn15"), Qt::LeftButton);
        QCOMPARE(prompts->texts("question").size(), 1);
        QVERIFY(sim.waitLog(QStringLiteral("write accepted")));
        QCOMPARE(sim.err().count(QStringLiteral("write accepted")), 1);
    }

    void searchAmongManyModulesLosesNoAnswer() {
        SimProcess sim({"--modules", "250", "--first-ip", "127.0.0.2", "--quiet"});
        QVERIFY(!sim.waitReady().isEmpty());
        search(250);
        auto *list = w<QComboBox>("cbbModule_List");
        QSet<QString> names;
        for (int i = 0; i < list->count(); ++i)
            names << list->itemText(i);
        QCOMPARE(names.size(), 250);
    }
};

QTEST_MAIN(WindowWithSimTest)
#include "test_window_with_sim.moc"
