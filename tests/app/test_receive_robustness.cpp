// The window's receive path under real conditions: real message boxes (closed by a timer) while
// a search runs and datagrams keep arriving, a flood of acknowledgements, and the module list's
// selection while answers come in.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUdpSocket>
#include <QtTest>

#include "app/main_window.h"
#include "support/sim_process.h"
#include "support/window_fixture.h"

using namespace tolvane;
using tolvane::testing::SimProcess;

namespace {

const QByteArray kRebootAck("\x55\xAA\x80\x04\x00\x06\x52\x45\x42\x4F\x4F\x54\x0D\x0A", 14);
const QByteArray kReceiveSuccess("\x55\xAA\x80\x04\x03\x0D\x0A", 7);
const QByteArray kRebootRequest("\x55\xAA\x80\x04\x00\x06\x52\x45\x42\x4F\x4F\x54\x0D\x0A", 14);

// Closes every modal box after it has been open for `openMs`, recording what it showed.
class BoxCloser : public QObject {
  public:
    explicit BoxCloser(int openMs) : openMs_(openMs) {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start();
    }
    QStringList texts;
    QStringList captions;

  private:
    void poll() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (box != current_) {
            current_ = box;
            texts << box->text();
            captions << box->windowTitle();
            clock_.start();
        }
        if (clock_.elapsed() >= openMs_) {
            current_ = nullptr;
            box->accept();
        }
    }
    int openMs_;
    QTimer timer_;
    QElapsedTimer clock_;
    QMessageBox *current_ = nullptr;
};

// A 210-byte search answer naming the module 127.0.0.<last>.
QByteArray Answer(int last) {
    QByteArray block(210, 0);
    block[8] = 127, block[9] = 0, block[10] = 0, block[11] = static_cast<char>(last);
    return block;
}

} // namespace

class ReceiveRobustnessTest : public QObject, tolvane::testing::WindowFixture {
    Q_OBJECT

    QString status() { return w<QLabel>("stat1_panel0")->text(); }

    // Sends datagrams to the tool port the way a module on loopback would.
    void sendToTool(const QByteArray &datagram, int times = 1) {
        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        for (int i = 0; i < times; ++i)
            peer.writeDatagram(datagram, QHostAddress(QStringLiteral("127.0.0.1")), 10006);
    }

    // Acknowledgements count from the module a command went to: here the peer above.
    void openWithRealPrompts() {
        window = std::make_unique<TfrmModbusTools>();
        window->show();
        window->session().ExpectAcknowledgementFrom(Ipv4Address{{127, 0, 0, 1}});
    }

  private slots:
    void cleanup() { close(); }

    // A box opened by an acknowledgement keeps its nested event loop running while the search
    // re-binds the endpoint at every tick; nothing may be deleted under a running callback, and
    // every answer that arrived meanwhile is taken in after the box is closed.
    void realBoxDuringSearchWhileAnswersArrive() {
        SimProcess sim({"--modules", "2", "--first-ip", "127.0.0.2", "--quiet"});
        QVERIFY(!sim.waitReady().isEmpty());
        openWithRealPrompts();
        window->setSearchAddresses({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.5"),
                                    QStringLiteral("127.0.0.6"), QStringLiteral("127.0.0.7")});
        BoxCloser closer(700);
        QTest::mouseClick(w<QToolButton>("btn13"), Qt::LeftButton);
        // The first search request is out; answers are coming in.
        QTRY_VERIFY_WITH_TIMEOUT(w<QComboBox>("cbbModule_List")->count() >= 1, 10000);
        sendToTool(kRebootAck);
        QTRY_COMPARE_WITH_TIMEOUT(w<QComboBox>("cbbModule_List")->count(), 8, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!window->session().searching(), 10000);
        QCOMPARE(closer.texts, QStringList{QStringLiteral("模块重启成功。")});
        QCOMPARE(closer.captions, QStringList{window->StartupTitle()});
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() == nullptr, 5000);
    }

    // Ten thousand forged acknowledgements: one box, the rest absorbed, the queue bounded.
    void acknowledgementFloodShowsOneBox() {
        openWithRealPrompts();
        BoxCloser closer(300);
        sendToTool(kRebootAck, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(closer.texts.size() == 1, 5000);
        UdpEndpoint &endpoint = window->session().endpoint();
        QTRY_COMPARE_WITH_TIMEOUT(endpoint.queued(), std::size_t(0), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() == nullptr, 5000);
        // An acknowledgement of another kind after the flood is taken in after all of it: once
        // its box is up, any box the flood could open has been opened.
        sendToTool(kReceiveSuccess);
        QTRY_VERIFY_WITH_TIMEOUT(closer.texts.contains(QStringLiteral("接收成功。")), 5000);
        QCOMPARE(closer.texts,
                 (QStringList{QStringLiteral("模块重启成功。"), QStringLiteral("接收成功。")}));
        QVERIFY(endpoint.queued() <= UdpEndpoint::kMaxQueued);
        // The window still answers: a later acknowledgement is shown again.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() == nullptr, 5000);
        sendToTool(kRebootAck);
        QTRY_COMPARE_WITH_TIMEOUT(closer.texts.size(), 3, 5000);
        QCOMPARE(closer.texts.last(), QStringLiteral("模块重启成功。"));
        QVERIFY(window->close());
    }

    // Answers change neither the selection, the fields nor the current block: only the end of
    // the search or the user's choice does.
    void answersDuringSearchSelectNothing() {
        SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2"});
        QVERIFY(!sim.waitReady().isEmpty());
        tolvane::testing::WindowFixture::open();
        window->show();
        window->setSearchAddresses({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.5"),
                                    QStringLiteral("127.0.0.6"), QStringLiteral("127.0.0.7")});
        auto *list = w<QComboBox>("cbbModule_List");
        QTest::mouseClick(w<QToolButton>("btn13"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(list->count() >= 1, 10000);
        QVERIFY(window->session().searching());
        QCOMPARE(list->currentIndex(), -1);
        QCOMPARE(list->currentText(), QString());
        QCOMPARE(w<QLineEdit>("edtModule_IP")->text(), QString());
        QVERIFY(!window->currentBlock());
        QTest::mouseClick(w<QToolButton>("btn14"), Qt::LeftButton);
        QCOMPARE(prompts->texts("information"), QStringList{QStringLiteral("未选定要重启的模块")});

        QTRY_VERIFY_WITH_TIMEOUT(!window->session().searching(), 10000);
        QCOMPARE(list->currentIndex(), 0);
        QCOMPARE(w<QLineEdit>("edtModule_IP")->text(), QStringLiteral("127.0.0.2"));
        QVERIFY(!sim.err().contains(QStringLiteral("reboot")));
    }

    // After a search that found nothing, a late answer must not become the target of a block
    // that was built from an earlier module's.
    void lateAnswerAfterEmptySearchIsNoTarget() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("saved.Par"));
        tolvane::testing::WindowFixture::open();
        window->show();
        window->setSearchAddresses({QStringLiteral("127.0.0.1")});
        {
            SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2"});
            QVERIFY(!sim.waitReady().isEmpty());
            QTest::mouseClick(w<QToolButton>("btn13"), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("查找完成,找到1个设备。"), 10000);
            prompts->files = {file};
            window->onSaveParametersClicked();
        }
        QTest::mouseClick(w<QToolButton>("btn13"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("查找完成,找到0个设备。"), 10000);
        QVERIFY(!window->currentBlock());

        QUdpSocket stranger; // stands where the late module would take the write
        QVERIFY(stranger.bind(QHostAddress(QStringLiteral("127.0.0.9")), 1501));
        sendToTool(Answer(9));
        auto *list = w<QComboBox>("cbbModule_List");
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, 5000);
        QCOMPARE(list->currentIndex(), -1);
        prompts->files = {file};
        window->onLoadParametersClicked();
        QCOMPARE(w<QLineEdit>("edtModule_IP")->text(), QStringLiteral("127.0.0.2"));
        prompts->shown.clear();
        QTest::mouseClick(w<QToolButton>("btn15"), Qt::LeftButton);
        QTest::mouseClick(w<QToolButton>("btn14"), Qt::LeftButton);
        QCOMPARE(prompts->texts("information"),
                 (QStringList{QStringLiteral("未选定要操作的模块"),
                              QStringLiteral("未选定要重启的模块")}));
        // The user then chooses the late module and restarts it: the first datagram that
        // reaches it is that reboot, so the two refused clicks sent it nothing.
        list->setCurrentIndex(0);
        window->onModuleChosen(0);
        QTest::mouseClick(w<QToolButton>("btn14"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(stranger.hasPendingDatagrams(), 5000);
        QCOMPARE(stranger.receiveDatagram().data(), kRebootRequest);
    }

    // The search's pace and texts: the count at once, nothing sent before the first tick, one
    // address per tick, the end one tick after the last address.
    void searchPacingAndTexts() {
        SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2"});
        QVERIFY(!sim.waitReady().isEmpty());
        tolvane::testing::WindowFixture::open();
        window->show();
        window->setSearchAddresses({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.5")});
        QElapsedTimer clock;
        QStringList seen;
        connect(&window->session(), &DeviceSession::statusText, this,
                [&](const QString &text) { seen << text; });
        clock.start();
        QTest::mouseClick(w<QToolButton>("btn13"), Qt::LeftButton);
        QCOMPARE(status(), QStringLiteral("找到本机IP: 2 个。"));
        QVERIFY(!sim.err().contains(QStringLiteral("search from")));
        QTRY_VERIFY_WITH_TIMEOUT(!window->session().searching(), 10000);
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(seen, (QStringList{QStringLiteral("找到本机IP: 2 个。"),
                                    QStringLiteral("正在查找在127.0.0.1..."),
                                    QStringLiteral("正在查找在127.0.0.5..."),
                                    QStringLiteral("查找完成,找到2个设备。")}));
        // Three ticks of 200 ms (a coarse timer may fire up to 5 % early).
        QVERIFY2(elapsed >= 570, qPrintable(QString::number(elapsed)));
        QVERIFY(sim.waitLog(QStringLiteral("search from 127.0.0.1:10006")));
        QVERIFY(sim.waitLog(QStringLiteral("search from 127.0.0.5:10006")));
    }
};

QTEST_MAIN(ReceiveRobustnessTest)
#include "test_receive_robustness.moc"
