// How the program ends when its Port library or one of its entries is
// missing: one clear message, exit status 1, never a crash or a hang.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class LoaderTest : public QObject
{
    Q_OBJECT

private slots:
    void endsCleanly_data();
    void endsCleanly();
    void portStatusIsOptional();
    void showsErrorBoxWithWindows();
};

namespace {

// Each name is both the probe's argument and the end of a folder name in withoutEntryDir(), so a
// name added here needs a folder with such a library. PORTSTATUS is left out, as its absence is
// not an error.
const QStringList entryNames = {"OPENCOM", "CLOSECOM", "DTR", "RTS", "TXD",
                                "CTS", "TIMEINIT", "TIMEREAD", "REALTIME"};

struct ProbeRun
{
    // The starting values are those of a failed run, so a ProbeRun that was not filled in can't
    // pass for a clean end. runProbe() fills the fields by position: keep their order.
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString output;
    QString errors;
};

ProbeRun runProbe(const QString &libraryDir, const QStringList &arguments)
{
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Replaces an inherited value, so a library on the caller's own path can't hide the one under
    // test.
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), libraryDir);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(PORT_PROBE), arguments);
    // A probe still running after 20 seconds is killed. That makes its exit status CrashExit, so a
    // hang fails the NormalExit check.
    if (!probe.waitForFinished(20'000))
        probe.kill();
    // Waits for a killed probe to be gone before its status and output are read; after a normal
    // end it returns at once.
    probe.waitForFinished();
    return {probe.exitCode(), probe.exitStatus(), QString::fromLocal8Bit(probe.readAllStandardOutput()),
            QString::fromLocal8Bit(probe.readAllStandardError())};
}

QString withoutEntryDir(const QString &entry)
{
    return QStringLiteral(PORT_WITHOUT_DIR_PREFIX) + entry;
}

} // namespace

void LoaderTest::endsCleanly_data()
{
    QTest::addColumn<QString>("libraryDir");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("errorMentions");

    // An empty folder on LD_LIBRARY_PATH and no run path: no library at all.
    static QTemporaryDir emptyDir;
    // The folder is static because the row is run after this function has returned, when a local
    // QTemporaryDir would have deleted it.
    QTest::newRow("no library") << emptyDir.path() << "TIMEINIT" << 1
                                << QStringList{"libPort.so", "cannot open shared object file"};
    QTest::newRow("simulated library") << QStringLiteral(SIMULATED_PORT_DIR) << "OPENCOM" << 0
                                       << QStringList();
    for (qsizetype i = 0; i < entryNames.size(); ++i) {
        const QString &missing = entryNames[i];
        // The neighbour in the list, wrapping at its end: with OPENCOM missing CLOSECOM is called,
        // with REALTIME missing (i = 8) 9 % 9 = 0 gives OPENCOM.
        const QString &other = entryNames[(i + 1) % entryNames.size()];
        QTest::addRow("without %s: calling it", qPrintable(missing))
            << withoutEntryDir(missing) << missing << 1 << QStringList{"libPort.so", missing};
        // Each entry is looked up by itself: the others still work.
        QTest::addRow("without %s: calling %s", qPrintable(missing), qPrintable(other))
            << withoutEntryDir(missing) << other << 0 << QStringList();
    }
}

void LoaderTest::endsCleanly()
{
    QFETCH(QString, libraryDir);
    QFETCH(QString, entry);
    QFETCH(int, exitCode);
    QFETCH(QStringList, errorMentions);

    const ProbeRun run = runProbe(libraryDir, {entry});
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, exitCode);
    if (errorMentions.isEmpty()) {
        QCOMPARE(run.errors, QString());
        return;
    }
    // One newline means one message: a second line would fail even if it named the right entry.
    QCOMPARE(run.errors.count(QLatin1Char('\n')), 1);
    for (const QString &mention : errorMentions)
        QVERIFY2(run.errors.contains(mention), qPrintable(run.errors));
}

// PORTSTATUS is the one entry a library may lack: the program goes on without it.
void LoaderTest::portStatusIsOptional()
{
    const ProbeRun simulated = runProbe(QStringLiteral(SIMULATED_PORT_DIR), {"PORTSTATUS"});
    QCOMPARE(simulated.exitCode, 0);
    QCOMPARE(simulated.output, QStringLiteral("PORTSTATUS 0\n")); // no port open
    // The library without CTS serves here as one that lacks PORTSTATUS as well.
    const ProbeRun without = runProbe(withoutEntryDir(QStringLiteral("CTS")), {"PORTSTATUS"});
    QCOMPARE(without.exitCode, 0);
    QCOMPARE(without.output, QStringLiteral("no PORTSTATUS\n"));
    QCOMPARE(without.errors, QString());
}

void LoaderTest::showsErrorBoxWithWindows()
{
    const ProbeRun run = runProbe(withoutEntryDir(QStringLiteral("CTS")), {"CTS", "--gui"});
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.output.startsWith(QStringLiteral("box: ")), qPrintable(run.output));
    QVERIFY2(run.output.contains(QStringLiteral("CTS")), qPrintable(run.output));
}

QTEST_GUILESS_MAIN(LoaderTest)
#include "tst_loader.moc"
