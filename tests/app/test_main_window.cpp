// The configuration window on the offscreen platform, driven through real widgets.
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "app/main_window.h"
#include "app/numeric_key_filter.h"
#include "platform/file_version.h"
#include "support/built_file.h"
#include "support/files.h"
#include "support/window_fixture.h"

using namespace tolvane;
using tolvane::testing::WriteFile;

namespace {
// Takes the URLs QDesktopServices would hand to the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT
  public slots:
    void open(const QUrl &url) { opened.append(url); }

  public:
    QList<QUrl> opened;
};

// A datagram as the endpoint hands it over, from a module at 127.0.0.2:1501.
ReceivedDatagram FromModule(const QByteArray &bytes) {
    static quint64 serial = 0;
    return {bytes, QHostAddress(QStringLiteral("127.0.0.2")), 1501, ++serial};
}
} // namespace

class MainWindowTest : public QObject, tolvane::testing::WindowFixture {
    Q_OBJECT

  private slots:
    void init() {
        open();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup() { close(); }

    void startUpState() {
        const QString version = QString::fromStdString(OwnFileVersionText());
        QCOMPARE(version, QStringLiteral(TOLVANE_VERSION));
        QCOMPARE(window->windowTitle(), QStringLiteral("Tolvane Config ") + version);
        QCOMPARE(w<QLabel>("stat1_panel0")->text(), QStringLiteral("搜索端口:1501."));
        QCOMPARE(w<QTabWidget>("pgc2")->currentIndex(), 0);
        QCOMPARE(w<QTabWidget>("pgc1")->currentIndex(), 0);
        // 1170 wide, or the screen's width where that is less.
        const int frameExtra = window->frameGeometry().width() - window->width();
        QCOMPARE(window->width(),
                 qMin(1170, window->screen()->availableGeometry().width() - frameExtra));
        QCOMPARE(w<QComboBox>("cbbWK2")->itemText(9), QStringLiteral("9-S7 Basic Client"));
        QCOMPARE(w<QComboBox>("cbbBandRate1")->count(), 12);
        QCOMPARE(w<QComboBox>("cbbBandRate1")->itemText(11), QString());
        QCOMPARE(w<QComboBox>("cbbWK1")->currentIndex(), -1);
        QVERIFY(w<QLineEdit>("edtModule_IP")->text().isEmpty());
        QVERIFY(w<QLineEdit>("edtDB_Start1")->isHidden());
        QVERIFY(w<QLineEdit>("edtDB_Length2")->isHidden());
        QVERIFY(!w<QLineEdit>("edtCmd_Count2")->isHidden());
        QVERIFY(w<QLineEdit>("UDP_RemoteIP")->isHidden());
        // The endpoint listens at start-up on the loopback address at the tool port.
        QVERIFY(window->session().endpoint().isActive());
        QCOMPARE(window->session().endpoint().boundPort(), quint16(10006));
        // pb1 sits in status panel 1, one pixel narrower.
        auto *pb1 = w<QProgressBar>("pb1");
        QCOMPARE(pb1->parentWidget(), w<QWidget>("stat1_panel1"));
        QCOMPARE(pb1->width(), w<QWidget>("stat1_panel1")->width() - 1);
        QVERIFY(pb1->isHidden());
    }

    void keyFilter_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("caret");
        QTest::addColumn<bool>("selectAll");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");
        QTest::newRow("digits and one dot") << "edtDesc_Port1"
                                            << "" << 0 << false << "1.2.3"
                                            << "1.23";
        QTest::newRow("dot replaces selection") << "edtDesc_Port1"
                                                << "1.2" << 3 << true << "."
                                                << ".";
        QTest::newRow("minus only first") << "edtLocal_Port2"
                                          << "5" << 1 << false << "-"
                                          << "5";
        QTest::newRow("minus at start once") << "edtRack1"
                                             << "" << 0 << false << "--7"
                                             << "-7";
        QTest::newRow("letters and blanks dropped") << "edtCmd_Count2"
                                                    << "" << 0 << false << "a1 b2中"
                                                    << "12";
        QTest::newRow("IP field is not filtered") << "edtModule_IP"
                                                  << "" << 0 << false << "a.b"
                                                  << "a.b";
    }
    void keyFilter() {
        QFETCH(QString, field);
        QFETCH(QString, before);
        QFETCH(int, caret);
        QFETCH(bool, selectAll);
        QFETCH(QString, typed);
        QFETCH(QString, after);
        w<QTabWidget>("pgc1")->setCurrentIndex(field.endsWith(QLatin1Char('2')) ? 1 : 0);
        auto *edit = w<QLineEdit>(field.toLatin1().constData());
        edit->setText(before);
        edit->setFocus();
        edit->setCursorPosition(caret);
        if (selectAll)
            edit->selectAll();
        for (const QChar c : typed) {
            if (c.unicode() < 128)
                QTest::keyClick(edit, c.toLatin1());
            else // not on the keyboard map of QTest: deliver the typed text as it is
                QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_unknown, QString(c),
                                    Qt::NoModifier);
        }
        QCOMPARE(edit->text(), after);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), after.left(after.size() - 1));
    }

    // Tab and Shift+Tab leave a numeric field as they leave any other.
    void tabLeavesNumericFields() {
        auto *port = w<QLineEdit>("edtDesc_Port1");
        port->setText(QStringLiteral("502"));
        port->setFocus();
        QTRY_VERIFY(port->hasFocus());
        QTest::keyClick(port, Qt::Key_Tab);
        QVERIFY(!port->hasFocus());
        QCOMPARE(port->text(), QStringLiteral("502"));
        QWidget *next = QApplication::focusWidget();
        QVERIFY(next);
        QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(port->hasFocus());
        QCOMPARE(port->text(), QStringLiteral("502"));
        QVERIFY(IsNavigationKey(Qt::Key_Tab));
        QVERIFY(IsNavigationKey(Qt::Key_Backtab));
        QVERIFY(!IsNavigationKey(Qt::Key_Minus));
    }

    // The help document is opened by the desktop; a recorder stands in for the browser.
    void helpDocument() {
        UrlRecorder browser;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");
        const auto restore = qScopeGuard([] { QDesktopServices::unsetUrlHandler("file"); });
        QTemporaryDir program;

        // Missing beside the program and in the installed share folder.
        window->setHelpProgramDir(program.filePath("bin"));
        window->onHelpTriggered();
        QCOMPARE(prompts->texts("plain"), QStringList{QStringLiteral("帮助文件丢失或损坏！")});
        QVERIFY(browser.opened.isEmpty());

        // Installed: <prefix>/bin/program and <prefix>/share/tolvane-config/help/index.html.
        QVERIFY(QDir(program.path()).mkpath("bin"));
        QVERIFY(QDir(program.path()).mkpath("share/tolvane-config/help"));
        const QString installed = program.filePath("share/tolvane-config/help/index.html");
        QVERIFY(WriteFile(installed, "<html></html>"));
        window->onHelpTriggered();
        QCOMPARE(browser.opened, QList<QUrl>{QUrl::fromLocalFile(installed)});

        // In a build tree the help folder beside the program comes first.
        QVERIFY(QDir(program.path()).mkpath("bin/help"));
        const QString beside = program.filePath("bin/help/index.html");
        QVERIFY(WriteFile(beside, "<html></html>"));
        window->onHelpTriggered();
        QCOMPARE(browser.opened.last(), QUrl::fromLocalFile(beside));
        QCOMPARE(prompts->texts("plain").size(), 1);

        // A folder where the file should be is no help document.
        QVERIFY(QFile::remove(beside) && QDir().mkpath(beside));
        QVERIFY(QFile::remove(installed));
        window->onHelpTriggered();
        QCOMPARE(prompts->texts("plain").size(), 2);
        QCOMPARE(browser.opened.size(), 2);
    }

    // The document is there but nothing on the desktop can show it: said so, with its path.
    void helpWithoutBrowser() {
        QTemporaryDir program;
        QVERIFY(QDir(program.path()).mkpath("bin/help"));
        const QString beside = program.filePath("bin/help/index.html");
        QVERIFY(WriteFile(beside, "<html></html>"));
        window->setHelpProgramDir(program.filePath("bin"));
        // The offscreen platform has no desktop services: no browser is started.
        window->onHelpTriggered();
        const QStringList shown = prompts->texts("plain");
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].contains(QStringLiteral("无法打开帮助文件")) && shown[0].contains(beside),
                 qPrintable(shown[0]));
        QVERIFY(!shown[0].contains(QStringLiteral("丢失")));
    }

    // --help and --version print and exit (no display needed); anything else is refused with
    // the usage and exit code 2.
    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stdoutHas");
        QTest::addColumn<QString>("stderrHas");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "用法: tolvane-config"
                              << "";
        QTest::newRow("version") << QStringList{"--version"} << 0
                                 << "tolvane-config " TOLVANE_VERSION << "";
        QTest::newRow("unknown") << QStringList{"--bogus"} << 2 << ""
                                 << "不认识的选项或参数 '--bogus'";
        QTest::newRow("stray file") << QStringList{"site.Par"} << 2 << ""
                                    << "用法:";
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, stdoutHas);
        QFETCH(QString, stderrHas);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.start(testing::BuiltFile(TOLVANE_CONFIG_DIR "/tolvane-config"), arguments);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitCode(), exitCode);
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const QString err = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(out.contains(stdoutHas), qPrintable(out));
        QVERIFY2(err.contains(stderrHas), qPrintable(err));
    }

    // The built program finds the help document copied beside it.
    void helpBesideBuiltFile() {
        QVERIFY(QFileInfo(testing::BuiltFile(TOLVANE_CONFIG_DIR "/help/index.html")).isFile());
        UrlRecorder browser;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");
        const auto restore = qScopeGuard([] { QDesktopServices::unsetUrlHandler("file"); });
        window->setHelpProgramDir(testing::BuiltFile(TOLVANE_CONFIG_DIR));
        window->onHelpTriggered();
        QCOMPARE(browser.opened.size(), 1);
        QVERIFY(prompts->texts("plain").isEmpty());
    }

    void windowIcon() {
        const QIcon icon = window->windowIcon();
        QVERIFY(!icon.isNull());
        const QImage image = icon.pixmap(64, 64).toImage();
        QCOMPARE(image.size(), QSize(64, 64));
        // Drawn, not blank: the case's blue is at its centre-left.
        QVERIFY(image.pixelColor(20, 32).blue() > image.pixelColor(20, 32).red());
    }

    void commandsWithoutSelection() {
        window->onWriteClicked();
        window->onRebootClicked();
        prompts->answerYes = true;
        window->onFactoryResetClicked();
        QCOMPARE(
            prompts->texts("information"),
            (QStringList{QStringLiteral("未选定要操作的模块"), QStringLiteral("未选定要重启的模块"),
                         QStringLiteral("未选定要重启的模块")}));
        QVERIFY(prompts->texts("question").isEmpty());
    }

    void malformedDatagramsNeverEscape() {
        const QList<QByteArray> rows = {
            QByteArray(),      QByteArray(1, '\x55'), QByteArray(13, 0),        QByteArray(12, 0),
            QByteArray(14, 0), QByteArray(209, 1),    QByteArray(65507, '\xFF')};
        for (const QByteArray &d : rows)
            window->onDatagram(FromModule(d));
        QVERIFY(prompts->shown.empty());
        QByteArray reboot("\x55\xAA\x80\x04\x00\x06\x52\x45\xFF\xFF\xFF\xFF\x0D\x0A", 14);
        const auto acknowledgements = [&] {
            window->onDatagram(FromModule(reboot));
            window->onDatagram(FromModule(QByteArray("\x55\xAA\x80\x04\x03\x0D\x0A", 7)));
            window->onDatagram(FromModule(QByteArray("\x55\xAA\x01\x04\x03\x0D\x0A", 7)));
        };
        acknowledgements();
        QCoreApplication::processEvents(); // boxes are shown after the dispatcher returned
        QVERIFY2(prompts->shown.empty(), "acknowledgements count only from the command's target");
        window->session().ExpectAcknowledgementFrom(Ipv4Address{{127, 0, 0, 2}});
        acknowledgements();
        QVERIFY(prompts->shown.empty()); // not yet: the dispatcher only queued them
        QTRY_COMPARE(prompts->texts("information"),
                     (QStringList{QStringLiteral("模块重启成功。"), QStringLiteral("接收成功。")}));
        // A 210-byte datagram of any content is a module, listed by its IP bytes (and, since it
        // came from another address than it states, by its sender).
        window->onDatagram(FromModule(QByteArray(210, 0)));
        QCOMPARE(w<QComboBox>("cbbModule_List")->itemText(0),
                 QStringLiteral("0.0.0.0（来自 127.0.0.2）"));

        // A seeded sweep of random datagrams: handled or ignored, never escaping the handler.
        QRandomGenerator rng(20261216);
        prompts->shown.clear();
        int blocks = 1;
        for (int i = 0; i < 5000; ++i) {
            QByteArray d(static_cast<int>(rng.bounded(260)), Qt::Uninitialized);
            for (char &c : d)
                c = static_cast<char>(rng.bounded(256));
            if (d.size() == 210)
                ++blocks;
            window->onDatagram(FromModule(d));
        }
        QCOMPARE(w<QComboBox>("cbbModule_List")->count(), blocks);
        QVERIFY(prompts->texts("error").isEmpty());
        QVERIFY(prompts->texts("plain").isEmpty());
    }
};

QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
