// The upgrade window's write-then-verify and the password the user has just set, with scripted
// prompts, against tolvane-bootsim over a pseudo-terminal of its own.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "platform/flash_password.h"
#include "support/files.h"
#include "upgrade_lib/upgrade_window_fixture.h"

using namespace tolvane;
using tolvane::testing::Click;
using tolvane::testing::kTransferLimitMs;
using tolvane::testing::LogLines;
using tolvane::testing::WriteFile;

namespace {

QByteArray Image(int size) {
    return tolvane::testing::TestImage(size, 0, 512);
}

} // namespace

class UpgradeWindowVerifyTest : public QObject, tolvane::testing::UpgradeWindowFixture<> {
    Q_OBJECT

    // The frames the simulated bootloader recognised, in order ("reboot baud=115200").
    QStringList Frames() {
        QStringList frames;
        for (const QString &line : sim->err().split(u'\n')) {
            const qsizetype at = line.indexOf(QLatin1String(" frame "));
            if (at >= 0)
                frames << line.mid(at + 7);
        }
        return frames;
    }

    // Whether the log line shows in the error style: red on the log's black, not its green.
    bool LogLineIsError(const QString &line) {
        const QTextDocument *log = window->findChild<QPlainTextEdit *>("mmo1")->document();
        for (QTextBlock block = log->begin(); block.isValid(); block = block.next()) {
            if (block.text() != line)
                continue;
            const QColor colour = block.begin().fragment().charFormat().foreground().color();
            return block.begin().fragment().charFormat().hasProperty(
                       QTextFormat::ForegroundBrush) &&
                   colour.red() == 255 && colour.green() < 128;
        }
        return false;
    }

  private slots:
    void initTestCase() { useOwnSettings(); }

    void init() {
        QFile::remove(FlashPasswordStore().settingsFile());
        openWindow();
    }

    void cleanup() { closeWindow(); }

    // "写入后校验" beside WriteAPP, off by default; on, WriteAPP restarts the module, reads the
    // written range back and logs whether it equals the image. No password, no save dialog.
    // Equal: the module is restarted. Different: an error box and a log line in the error style
    // name the block, the offset in it and the flash address, and the module is left in its
    // bootloader (no reboot after the read-back) to be written again.
    void writeThenVerify_data() {
        QTest::addColumn<QStringList>("bootsim");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("error");
        QTest::newRow("equal") << QStringList()
                               << QStringLiteral(
                                      ">>校验成功: 模块中的程序与写入的映像一致,正在重启...")
                               << QString();
        // 0x08005A03: byte 0xA03 of the image, byte 3 of block 5 of 512 bytes.
        const QString differs = QStringLiteral(
            "校验失败: 第 5 块 (块尺寸 512 字节, 块内偏移 0x3, 闪存地址 0x08005A03) 与写入的映像"
            "不同。模块停在引导程序中, 请重新写入。");
        QTest::newRow("bad flash cell")
            << QStringList{"--bad-cell", "0x08005A03"} << QStringLiteral(">>") + differs << differs;
    }
    void writeThenVerify() {
        QFETCH(QStringList, bootsim);
        QFETCH(QString, result);
        QFETCH(QString, error);
        auto *verify = window->findChild<QCheckBox *>("chkVerifyAfterWrite");
        QVERIFY(verify);
        QCOMPARE(verify->text(), QStringLiteral("写入后校验"));
        QVERIFY(!verify->isChecked());
        const QString file = dir.filePath("app.bin");
        QVERIFY(WriteFile(file, Image(5000)));
        StartBootsim(bootsim);
        Connect();
        window->findChild<QLineEdit *>("edtBinfile")->setText(file);
        verify->setChecked(true);
        Click(window.get(), "btnDownload");
        QTRY_VERIFY_WITH_TIMEOUT(LogLines(window.get()).contains(result), kTransferLimitMs);
        const QStringList log = LogLines(window.get());
        QVERIFY(log.indexOf(">>下载完成,正在重启...") <
                log.indexOf(">>写入后校验: 重启模块, 读回 5KB 与映像比较..."));
        QVERIFY(prompts->texts("password").isEmpty());
        QVERIFY(prompts->texts("save").isEmpty());
        QCOMPARE(prompts->texts("error"), error.isEmpty() ? QStringList() : QStringList{error});
        QCOMPARE(LogLineIsError(result), !error.isEmpty());

        // What reached the bootloader after the read-back: a reset sent now marks the end, as
        // the line delivers in order.
        window->onResetClicked();
        QVERIFY2(sim->waitLog(QStringLiteral("frame reset"), 2), qPrintable(Trace()));
        const QStringList frames = Frames();
        const qsizetype readMode = frames.lastIndexOf(QRegularExpression("read-mode .*"));
        QVERIFY2(readMode >= 0, qPrintable(Trace()));
        const QStringList after = frames.mid(readMode + 1);
        QCOMPARE(after.last(), QStringLiteral("reset baud=115200"));
        QCOMPARE(after.filter(QRegularExpression("^reboot ")).size(), error.isEmpty() ? 1 : 0);
    }

    // Read with no password set: the offer asks it twice, and the read goes on without a third
    // question; the read-back is offered for saving.
    void readRightAfterSettingThePasswordAsksNoMore() {
        const QByteArray image = Image(10240);
        QVERIFY(WriteFile(dir.filePath("flash.bin"), image));
        StartBootsim({"--load", dir.filePath("flash.bin")});
        Connect();
        prompts->answerYes = true;
        prompts->passwords = {QStringLiteral("n3w-pw"), QStringLiteral("n3w-pw")};
        prompts->files = {dir.filePath("back")};
        window->findChild<QComboBox *>("cbbMemorySize")->setCurrentIndex(0); // 10 KB
        Click(window.get(), "btnUpload");
        QTRY_VERIFY_WITH_TIMEOUT(prompts->files.empty(), kTransferLimitMs);
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(dir.filePath("back.bin")).size(), 10240, 5000);
        QFile back(dir.filePath("back.bin"));
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), image);
        QCOMPARE(prompts->texts("password"),
                 (QStringList{"请设置上传密码：", "请再次输入上传密码："}));

        // The next read asks through the gate as always.
        prompts->passwords = {QStringLiteral("n3w-pw")};
        prompts->files = {QString()};
        Click(window.get(), "btnUpload");
        QTRY_VERIFY_WITH_TIMEOUT(prompts->files.empty(), kTransferLimitMs);
        QCOMPARE(prompts->texts("password").last(), QStringLiteral("请输入上传密码："));
    }
};

QTEST_MAIN(UpgradeWindowVerifyTest)
#include "test_upgrade_window_verify.moc"
