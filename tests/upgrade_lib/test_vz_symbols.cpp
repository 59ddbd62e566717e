// The built library as the system loader sees it: it exports the seven C functions and nothing
// else, and has no GNU unique symbols (two copies loaded from memory would share those and
// could never be unloaded).
#include <QProcess>
#include <QSet>
#include <QtTest>

#include "support/built_file.h"

namespace {

struct DynamicSymbols {
    QSet<QString> defined;
    QSet<QString> imported;
    QStringList unique;
    QString error;
};

DynamicSymbols ReadDynamicSymbols(const QString &file) {
    DynamicSymbols result;
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"),
                  {QStringLiteral("--dyn-syms"), QStringLiteral("-W"), file});
    if (!readelf.waitForFinished(30000) || readelf.exitCode() != 0) {
        result.error = QString::fromLocal8Bit(readelf.readAllStandardError());
        return result;
    }
    const QStringList lines = QString::fromLocal8Bit(readelf.readAllStandardOutput()).split(u'\n');
    for (const QString &line : lines) {
        // Num: Value Size Type Bind Vis Ndx Name
        const QStringList f = line.simplified().split(u' ');
        if (f.size() < 8 || !f[0].endsWith(u':') || f[0] == QLatin1String("Num:"))
            continue;
        if (f[4] == QLatin1String("UNIQUE"))
            result.unique << f[7];
        if (f[6] != QLatin1String("UND"))
            result.defined.insert(f[7].section(u'@', 0, 0));
        else
            result.imported.insert(f[7].section(u'@', 0, 0));
    }
    return result;
}

} // namespace

class VzSymbolsTest : public QObject {
    Q_OBJECT

  private slots:
    void exports_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("as built") << tolvane::testing::BuiltFile(VZ_LIBRARY_PATH);
        QTest::newRow("as embedded") << tolvane::testing::BuiltFile(VZ_STRIPPED_PATH);
    }
    void exports() {
        QFETCH(QString, file);
        const DynamicSymbols symbols = ReadDynamicSymbols(file);
        QVERIFY2(symbols.error.isEmpty(), qPrintable(symbols.error));
        QCOMPARE(symbols.unique, QStringList());
        const QSet<QString> expected{"Show_VzDllForm_INPannel",
                                     "Show_VzDllForm_Resize",
                                     "Show_VzDllForm",
                                     "ShowDllForm",
                                     "CloseDllForm",
                                     "ReSizeDllForm",
                                     "VzDll_Shutdown",
                                     "VzDll_PortOpen",
                                     "VzDll_SaveWork",
                                     "VzDll_TakeOverWork",
                                     "VzDll_RunningTransfer"};
        QCOMPARE(symbols.defined, expected);
        // No static or thread-local destructors: nothing of the library runs at exit, when the
        // application object may be gone, or on another thread after the unload.
        QVERIFY(!symbols.imported.contains("__cxa_atexit"));
        QVERIFY(!symbols.imported.contains("__cxa_thread_atexit_impl"));
    }

    // Loaded from memory, it must find everything among the system's libraries.
    void dependsOnSystemLibrariesOnly() {
        QProcess readelf;
        readelf.start(QStringLiteral("readelf"),
                      {QStringLiteral("-d"), tolvane::testing::BuiltFile(VZ_STRIPPED_PATH)});
        QVERIFY(readelf.waitForFinished(30000));
        const QString dynamic = QString::fromLocal8Bit(readelf.readAllStandardOutput());
        QVERIFY(!dynamic.contains(QLatin1String("RPATH")));
        QVERIFY(!dynamic.contains(QLatin1String("RUNPATH")));
        QVERIFY(!dynamic.contains(QLatin1String("NODELETE")));
        for (const QString &line : dynamic.split(u'\n')) {
            if (!line.contains(QLatin1String("(NEEDED)")))
                continue;
            QVERIFY2(!line.contains(QLatin1String("tolvane")), qPrintable(line));
        }
    }
};

QTEST_GUILESS_MAIN(VzSymbolsTest)
#include "test_vz_symbols.moc"
