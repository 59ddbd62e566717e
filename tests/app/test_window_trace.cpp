// TOLVANE_TRACE for the window on the offscreen platform: the window creates the capture and
// the serial text, the upgrade library it loads from memory appends its frames to the text;
// a trace that cannot be written leaves the window running without one.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

#include "app/window_trace.h"
#include "platform/udp_trace.h"
#include "support/files.h"
#include "support/sim_process.h"
#include "support/window_fixture.h"

using namespace tolvane;
using tolvane::testing::ReadFile;
using tolvane::testing::SimProcess;

class WindowTraceTest : public QObject, tolvane::testing::WindowFixture {
    Q_OBJECT

  private slots:
    void init() {
        QVERIFY(dir.isValid());
        sim = std::make_unique<SimProcess>(
            QStringList{"--no-text", "--events", dir.filePath("events.txt")});
        port = sim->waitReady();
        QVERIFY2(port.startsWith("/dev/"), qPrintable(port));
        qputenv("TOLVANE_SERIAL_PORTS", port.toLocal8Bit());
    }

    void cleanup() {
        close();
        sim.reset();
        qunsetenv("TOLVANE_SERIAL_PORTS");
        qunsetenv("TOLVANE_TRACE");
    }

    void upgradeTabFramesGoBesideTheCapture() {
        const QString trace = dir.filePath("window.pcap");
        qputenv("TOLVANE_TRACE", trace.toLocal8Bit());
        const WindowTrace recording;
        QVERIFY2(recording.warning().isEmpty(), qPrintable(recording.warning()));
        QVERIFY(UdpTrace::active());
        ConnectAndReset();
        const QString serial = trace + ".serial.txt";
        QTRY_VERIFY(ReadFile(serial).contains(
            " TX 115200 0D 0A 05 08 00 00 00 00 00 00 00 00 00 00 99 AA\n"));
        QVERIFY(ReadFile(serial).startsWith("# "));
        close(); // unloads the library, which closes its part of the trace
        QVERIFY(QFile(trace).size() >= 24); // the capture's file header at least
    }

    void unwritableTraceWarnsAndTheWindowRunsWithout() {
        const QString folder = dir.filePath("folder");
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        qputenv("TOLVANE_TRACE", folder.toLocal8Bit());
        const WindowTrace recording;
        QVERIFY2(recording.warning().contains(QStringLiteral("无法写入跟踪文件 %1").arg(folder)),
                 qPrintable(recording.warning()));
        QVERIFY(recording.warning().contains(QStringLiteral("本次运行不记录跟踪")));
        QVERIFY(!UdpTrace::active());
        // The upgrade library reads the same variable: gone, so it records nothing either.
        QVERIFY(qEnvironmentVariableIsEmpty("TOLVANE_TRACE"));
        ConnectAndReset();
        QTRY_VERIFY(ReadFile(dir.filePath("events.txt")).contains("reset baud=115200"));
        QVERIFY(!QFile::exists(folder + ".serial.txt"));
    }

    // The serial text beside the capture is checked as the capture is: a FIFO there must not
    // block the window's start, a read-only file must not be emptied; neither file is touched.
    void unfitSerialTextWarnsBeforeEitherFileIsTouched_data() {
        QTest::addColumn<bool>("fifo");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("fifo") << true << QStringLiteral("命名管道（FIFO）");
        QTest::newRow("read-only") << false << QStringLiteral("只读");
    }
    void unfitSerialTextWarnsBeforeEitherFileIsTouched() {
        QFETCH(bool, fifo);
        QFETCH(QString, mentions);
        const QString trace = dir.filePath(fifo ? "fifo.pcap" : "ro.pcap");
        const QString serial = trace + ".serial.txt";
        const QByteArray kept = "kept\n";
        QVERIFY(tolvane::testing::WriteFile(trace, kept));
        if (fifo) {
            QCOMPARE(::mkfifo(QFile::encodeName(serial).constData(), 0600), 0);
        } else {
            QVERIFY(tolvane::testing::WriteFile(serial, kept));
            QCOMPARE(::chmod(QFile::encodeName(serial).constData(), 0444), 0);
        }
        qputenv("TOLVANE_TRACE", trace.toLocal8Bit());
        const WindowTrace recording;
        QVERIFY2(recording.warning().contains(serial), qPrintable(recording.warning()));
        QVERIFY2(recording.warning().contains(mentions), qPrintable(recording.warning()));
        QVERIFY(!UdpTrace::active());
        QVERIFY(qEnvironmentVariableIsEmpty("TOLVANE_TRACE"));
        QCOMPARE(ReadFile(trace), kept);
        if (!fifo)
            QCOMPARE(ReadFile(serial), kept);
    }

  private:
    // The upgrade tab's window: Connect on the simulated bootloader's port, then Reset.
    void ConnectAndReset() {
        open();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTabBar *bar = w<QTabWidget>("pgc2")->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
        QApplication::processEvents();
        QWidget *upgrade = w<QWidget>("ts5")->findChild<QWidget *>(QStringLiteral("frmUpgrade"));
        QVERIFY(upgrade);
        auto *ports = upgrade->findChild<QComboBox *>("cbbPort1");
        ports->setCurrentIndex(ports->findText(port));
        QTest::mouseClick(upgrade->findChild<QPushButton *>("btnConnect"), Qt::LeftButton);
        QTest::mouseClick(upgrade->findChild<QPushButton *>("btnReset"), Qt::LeftButton);
    }

    QTemporaryDir dir;
    std::unique_ptr<SimProcess> sim;
    QString port;
};

QTEST_MAIN(WindowTraceTest)
#include "test_window_trace.moc"
