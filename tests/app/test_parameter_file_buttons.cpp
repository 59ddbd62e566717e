// "参数另存为" and "加载用户参数" in the real window with scripted file dialogs.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <unistd.h>

#include "app/main_window.h"
#include "support/files.h"
#include "support/window_fixture.h"

using namespace tolvane;
using tolvane::testing::ReadFile;
using tolvane::testing::WriteFile;

// Each test gets a fresh window from the fixture. The fixture's prompts are used here to queue the
// answers for file dialogs (files), to record the last dialog request, and to return the messages
// shown, grouped by kind (texts).
class ParameterFileButtonsTest : public QObject, tolvane::testing::WindowFixture {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;

    // Builds a path inside the current test's temporary directory.
    QString path(const char *name) { return dir->filePath(QString::fromLatin1(name)); }

  private slots:
    // Runs before each test function: a new window and a new empty directory. Assigning the new
    // directory deletes the previous one with its files, so nothing written by one test is seen by
    // the next.
    void init() {
        open();
        dir = std::make_unique<QTemporaryDir>();
    }
    void cleanup() { close(); }

    void saveThenLoadRestoresTheFields() {
        w<QLineEdit>("edtModule_IP")->setText(QStringLiteral("10.0.0.7"));
        w<QLineEdit>("edtModule_DNS2")->setText(QStringLiteral("not an address"));
        w<QCheckBox>("chk_DHCP_EN")->setChecked(true);
        w<QComboBox>("cbbWK2")->setCurrentIndex(9);
        w<QComboBox>("cbbBandRate1")->setCurrentIndex(11);
        w<QLineEdit>("edtDB_Number2")->setText(QStringLiteral("33"));
        w<QLineEdit>("edtCmd_Count1")->setText(QStringLiteral("5"));
        w<QLineEdit>("edtDelaytime1")->setText(QStringLiteral("20"));
        // One queued answer for the save dialog.
        prompts->files = {path("site.Par")};
        QTest::mouseClick(w<QToolButton>("btn1"), Qt::LeftButton);
        QCOMPARE(prompts->texts("plain"), QStringList{QStringLiteral("保存成功！")});
        QCOMPARE(prompts->lastRequest.title, QStringLiteral("参数另存为"));
        // The save dialog must be titled 参数另存为 and open in the user's home folder.
        QCOMPARE(prompts->lastRequest.folder, QDir::homePath());
        const QByteArray saved = ReadFile(path("site.Par"));
        QVERIFY(saved.contains("[Net]"));
        QVERIFY(saved.contains("UIP=10.0.0.7"));
        QVERIFY(saved.contains("DB_NUMBER=33"));
        QVERIFY(saved.contains("CMD_COUNT=5"));
        // Upper-casing first means the delay time must be absent from the saved file in any letter
        // case.
        QVERIFY(!saved.toUpper().contains("DELAY"));

        // Change everything, then load: the file's values come back, the command count and the
        // delay time stay as they are now.
        const SettingsFields before = window->ReadFields();
        // Sets every line edit named in the field table to "x". Entries without a line edit are
        // skipped; the checkbox and the combo are changed by hand just below.
        for (const FieldInfo &field : SettingsFieldTable()) {
            auto *edit = window->findChild<QLineEdit *>(QString::fromStdString(field.name));
            if (edit)
                edit->setText(QStringLiteral("x"));
        }
        w<QCheckBox>("chk_DHCP_EN")->setChecked(false);
        w<QComboBox>("cbbWK2")->setCurrentIndex(0);
        prompts->files = {path("site.Par")};
        QTest::mouseClick(w<QToolButton>("btn2"), Qt::LeftButton);
        const SettingsFields after = window->ReadFields();
        QCOMPARE(after.edtModule_IP, before.edtModule_IP);
        QCOMPARE(after.edtModule_DNS2, before.edtModule_DNS2);
        QVERIFY(after.chk_DHCP_EN);
        // ports[1] holds the port-2 fields and ports[0] the port-1 fields.
        QCOMPARE(after.ports[1].cbbWK, 9);
        QCOMPARE(after.ports[0].cbbBandRate, 11);
        QCOMPARE(after.ports[1].edtDB_Number, std::string("33"));
        // The command count was in the file as 5, yet it keeps the "x" set before loading, just as
        // the delay time does.
        QCOMPARE(after.ports[0].edtCmd_Count, std::string("x"));
        QCOMPARE(after.ports[0].edtDelaytime, std::string("x"));
    }

    // An empty queued answer acts as a cancelled dialog. Both buttons must then leave the field
    // unchanged, show no message and write no file.
    void cancelChangesNothing() {
        w<QLineEdit>("edtModule_IP")->setText(QStringLiteral("typed"));
        prompts->files = {QString()};
        QTest::mouseClick(w<QToolButton>("btn2"), Qt::LeftButton);
        prompts->files = {QString()};
        QTest::mouseClick(w<QToolButton>("btn1"), Qt::LeftButton);
        QCOMPARE(w<QLineEdit>("edtModule_IP")->text(), QStringLiteral("typed"));
        QVERIFY(prompts->texts("plain").isEmpty());
        QVERIFY(QDir(dir->path()).isEmpty());
    }

    void badDhcpStopsTheLoadPartWay() {
        QVERIFY(WriteFile(path("bad.par"), "[Net]\nUIP=10.1.1.1\nDHCP=maybe\n[PORT1]\nID=9\n"));
        w<QLineEdit>("edtUart_UID1")->setText(QStringLiteral("keep"));
        w<QCheckBox>("chk_DHCP_EN")->setChecked(true);
        prompts->files = {path("bad.par")};
        QTest::mouseClick(w<QToolButton>("btn2"), Qt::LeftButton);
        QCOMPARE(prompts->texts("error").size(), 1);
        // The error message must quote the rejected value.
        QVERIFY(prompts->texts("error")[0].contains(QStringLiteral("maybe")));
        QCOMPARE(w<QLineEdit>("edtModule_IP")->text(), QStringLiteral("10.1.1.1"));
        QCOMPARE(w<QLineEdit>("edtModule_DNS2")->text(), QStringLiteral("210.2.4.8"));
        QVERIFY(w<QCheckBox>("chk_DHCP_EN")->isChecked());
        QCOMPARE(w<QLineEdit>("edtUart_UID1")->text(), QStringLiteral("keep"));
    }

    // Files that are no parameter file are refused with the file's name and the reason; no
    // field changes.
    void unfitFilesAreRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("binary") << "binary" << QStringLiteral("二进制文件");
        QTest::newRow("folder") << "folder" << QStringLiteral("不是普通文件");
        QTest::newRow("unreadable") << "unreadable" << QStringLiteral("无法");
        QTest::newRow("missing") << "missing" << QStringLiteral("无法访问");
        QTest::newRow("no section")
            << "text" << QStringLiteral("没有 [Net]、[PORT1] 或 [PORT2] 节");
    }
    void unfitFilesAreRefused() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QString file = path("site.Par");
        // Each kind prepares site.Par differently. "missing" prepares nothing, so the path does
        // not exist when the load button is clicked.
        if (kind == "binary") {
            QByteArray noise(3072, '\0');
            for (int i = 0; i < noise.size(); ++i)
                noise[i] = static_cast<char>((i * 7919 + 13) % 256);
            QVERIFY(WriteFile(file, noise));
        } else if (kind == "folder") {
            QVERIFY(QDir(dir->path()).mkdir("site.Par"));
        } else if (kind == "unreadable") {
            // Permission bits do not stop root from reading, so this row cannot fail as intended
            // under root.
            if (::geteuid() == 0)
                QSKIP("root reads every file");
            QVERIFY(WriteFile(file, "[Net]\nUIP=10.1.1.1\n"));
            // Leaves the owner only write permission, so the file exists but cannot be read.
            QVERIFY(QFile(file).setPermissions(QFileDevice::WriteOwner));
        } else if (kind == "text") {
            // Key-like lines with no section header at all.
            QVERIFY(WriteFile(file, "UIP=10.1.1.1\nhello\n"));
        }
        // Known values are set before loading, so any change made by the refused load would show.
        w<QLineEdit>("edtModule_IP")->setText(QStringLiteral("10.0.0.7"));
        w<QComboBox>("cbbWK1")->setCurrentIndex(2);
        const SettingsFields before = window->ReadFields();
        prompts->files = {file};
        QTest::mouseClick(w<QToolButton>("btn2"), Qt::LeftButton);
        const QStringList shown = prompts->texts("information");
        QCOMPARE(shown.size(), 1);
        // The single information message must contain both the file path and the expected reason.
        QVERIFY2(shown[0].contains(file) && shown[0].contains(reason), qPrintable(shown[0]));
        const SettingsFields after = window->ReadFields();
        QCOMPARE(after.edtModule_IP, std::string("10.0.0.7"));
        QCOMPARE(after.ports[0].cbbWK, 2);
        QCOMPARE(after.ports[1].edtDesc_IP, before.ports[1].edtDesc_IP);
    }

    // A file with only some sections: the others take the defaults, and a message names what
    // was missing; without [Net] it warns that the next write moves the module.
    void missingSectionsAreNamed_data() {
        // The named sections must appear in the message and [PORT1] must not, because every row
        // supplies it.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("named");
        QTest::addColumn<bool>("addressWarning");
        QTest::newRow("port 1 only")
            << QByteArray("[PORT1]\nID=9\n") << QStringList{"[Net]", "[PORT2]"} << true;
        QTest::newRow("no port 2") << QByteArray("[Net]\nUIP=10.1.1.1\n[PORT1]\nID=9\n")
                                   << QStringList{"[PORT2]"} << false;
    }
    void missingSectionsAreNamed() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, named);
        QFETCH(bool, addressWarning);
        QVERIFY(WriteFile(path("part.Par"), content));
        w<QLineEdit>("edtModule_IP")->setText(QStringLiteral("10.0.0.7"));
        prompts->files = {path("part.Par")};
        QTest::mouseClick(w<QToolButton>("btn2"), Qt::LeftButton);
        QCOMPARE(w<QLineEdit>("edtUart_UID1")->text(), QStringLiteral("9"));
        const QStringList shown = prompts->texts("information");
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].contains(path("part.Par")), qPrintable(shown[0]));
        for (const QString &section : named)
            QVERIFY2(shown[0].contains(section), qPrintable(shown[0]));
        QCOMPARE(shown[0].contains(QStringLiteral("[PORT1]")), false);
        QCOMPARE(shown[0].contains(QStringLiteral("模块地址将改为 192.168.0.3")), addressWarning);
        if (addressWarning)
            QCOMPARE(w<QLineEdit>("edtModule_IP")->text(), QStringLiteral("192.168.0.3"));
    }

    // A file saved by a Windows editor: UTF-8 with a byte-order mark and CRLF lines. It loads
    // as the same file without them; no section is missing.
    void byteOrderMarkAndCrlfLoadAsWithoutThem() {
        QVERIFY(WriteFile(path("bom.Par"),
                          "\xEF\xBB\xBF[Net]\r\nUIP=10.1.1.1\r\n[PORT1]\r\nID=9\r\n"
                          "[PORT2]\r\nDB_NUMBER=33\r\n"));
        prompts->files = {path("bom.Par")};
        QTest::mouseClick(w<QToolButton>("btn2"), Qt::LeftButton);
        // No information and no error messages mean no section was reported missing and nothing
        // went wrong.
        QCOMPARE(prompts->texts("information"), QStringList{});
        QCOMPARE(prompts->texts("error"), QStringList{});
        QCOMPARE(w<QLineEdit>("edtModule_IP")->text(), QStringLiteral("10.1.1.1"));
        QCOMPARE(w<QLineEdit>("edtUart_UID1")->text(), QStringLiteral("9"));
        QCOMPARE(w<QLineEdit>("edtDB_Number2")->text(), QStringLiteral("33"));
    }

    // The folder "missing" is never created, so saving must fail with one error naming the full
    // target path and show no success message.
    void saveIntoAMissingFolderReportsTheFile() {
        const QString target = path("missing/site.Par");
        prompts->files = {target};
        QTest::mouseClick(w<QToolButton>("btn1"), Qt::LeftButton);
        QCOMPARE(prompts->texts("error").size(), 1);
        QVERIFY(prompts->texts("error")[0].contains(target));
        QVERIFY(prompts->texts("plain").isEmpty());
    }
};

QTEST_MAIN(ParameterFileButtonsTest)
#include "test_parameter_file_buttons.moc"
