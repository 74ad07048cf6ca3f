// windlog's archive as a program keeps it, on the simulated anemometer in a
// steady 3.5 m/s (every window 7 pulses): killed at random moments, locked by
// another process, on a disk that fills up or turns read-only, given files
// that aren't archives, and filled from record files by windlog import.
#include "RecordFormat.h"
#include "TestDatabase.h"
#include "WindlogRun.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>

#include <sqlite3.h>
#include <zlib.h>

namespace {

const QString steady = QStringLiteral("PORTSIM_WIND=3.5");

QSet<qint64> archivedTimes(const QString &path)
{
    QSet<qint64> times;
    for (const QString &time : Database(path).column("SELECT time FROM records"))
        times.insert(time.toLongLong());
    return times;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray fingerprint(const QString &path)
{
    return QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256);
}

qint64 timeOf(const QStringList &record)
{
    return QDateTime::fromString(record[0], Qt::ISODate).toSecsSinceEpoch();
}

// The CSV's records are every second's, one after another, each exactly the
// steady wind's 7 pulses: nothing was lost or held up while the archive was
// in trouble.
void verifyCountedExactly(const QList<QStringList> &records, const QString &errors)
{
    QVERIFY(records.size() > 10);
    int untoldSkips = 0;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QStringList &record = records[i];
        QVERIFY2(record[1] == QStringLiteral("ok"), qPrintable(recordAndErrors(record, errors)));
        QVERIFY2(record[3].toInt() == 7 * record[2].toInt(), qPrintable(recordAndErrors(record, errors)));
        if (i > 0 && i + 1 < records.size()) { // the first and last periods may be partial
            // A stall of the whole machine holds a window up into the next
            // second's period, which then has none: told, never silent. And
            // back-to-back windows each end a fraction of a millisecond
            // later in their second than the one before (a millisecond with
            // the sanitizers): once in a run, their ends may step over a
            // second, which then ends none.
            const qint64 step = timeOf(record) - timeOf(records[i - 1]);
            untoldSkips += step == 2 && !toldHeldUp(errors) ? 1 : 0;
            QVERIFY2(step == 1 || step == 2, qPrintable(recordAndErrors(record, errors)));
            QVERIFY2(untoldSkips <= 1, qPrintable(recordAndErrors(record, errors)));
        }
    }
}

// windlog's records on the simulated anemometer, to an archive and a CSV in a
// folder of the test's own.
QStringList recordingTo(const QTemporaryDir &dir, const QStringList &more = {})
{
    return QStringList{"--every", "1", "--output", dir.filePath("wind.csv"), "--archive", dir.filePath("wind.db")} + more;
}

// Records of one-minute periods at 2 m/s from `first`, as lines of a format.
QByteArray recordLines(qint64 first, int count, RecordFormat format)
{
    QByteArray lines = RecordHeader(format);
    for (int i = 0; i < count; ++i) {
        WindRecord record;
        record.time = first + 60 * i;
        record.seconds = 60;
        record.pulses = 240;
        record.mean = 2.0;
        record.gust = 2.0 + (i % 7) * 0.5;
        record.lull = 1.5;
        lines += RecordLine(record, format);
    }
    return lines;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool writeGzip(const QString &path, const QByteArray &bytes)
{
    gzFile file = gzopen(path.toLocal8Bit().constData(), "wb");
    const bool written = file && gzwrite(file, bytes.constData(), unsigned(bytes.size())) == int(bytes.size());
    return gzclose(file) == Z_OK && written;
}

struct Command
{
    int status = -1;
    QString output, errors;
};

Command windlog(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_LIBRARY_PATH", SIMULATED_PORT_DIR);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(WINDLOG_PROGRAM), arguments);
    if (!process.waitForFinished(60000))
        process.kill();
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            withoutStartNotices(QString::fromLocal8Bit(process.readAllStandardError()))};
}

} // namespace

class ArchiveRunsTest : public QObject
{
    Q_OBJECT

private slots:
    void killedAtRandomMoments();
    void lockedByAnotherProcess();
    void secondRecorderIsRefused();
    void diskFullOrReadOnly_data();
    void diskFullOrReadOnly();
    void refusesWhatIsntAnArchive_data();
    void refusesWhatIsntAnArchive();
    void import();
    void olderArchiveIsBroughtUp();
};

// windlog killed 30 times at random moments of one-second records, each time
// started again on the same files: the archive is sound every time and holds
// every record of the CSV but the one being written at each kill.
void ArchiveRunsTest::killedAtRandomMoments()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath("wind.db");
    QSet<QString> lastAtKills; // the CSV's last record at each kill, which may not have reached the archive
    for (int kill = 0; kill < 30; ++kill) {
        WindlogRun run(recordingTo(dir), {steady});
        run.runFor(2000 + int(QRandomGenerator::global()->bounded(3000)), SIGKILL);
        QCOMPARE(Database(archive).column("PRAGMA integrity_check"), QStringList{"ok"});
        const QList<QStringList> records = csvRecords(readAll(dir.filePath("wind.csv")));
        if (!records.isEmpty())
            lastAtKills.insert(records.last()[0]);
        const QSet<qint64> archived = archivedTimes(archive);
        QStringList missing;
        for (const QStringList &record : records) {
            if (!archived.contains(timeOf(record)) && !lastAtKills.contains(record[0]))
                missing << record[0];
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("kill %1: %2 missing").arg(kill).arg(missing.join(' '))));
    }
    const qsizetype archived = archivedTimes(archive).size();
    QVERIFY2(archived >= 30, qPrintable(QStringLiteral("%1 records in 30 runs").arg(archived))); // each run recorded
}

// Another process holds the archive's write lock for 20 s: every window is
// counted exactly meanwhile, the trouble is told once, and afterwards every
// record is in the archive, and so is the alarm raised while it was locked
// (cleared at the first window, raised after 10 s of wind).
void ArchiveRunsTest::lockedByAnotherProcess()
{
    QTemporaryDir dir;
    WindlogRun run(recordingTo(dir, {"--alarm", "breeze:speed>=1,after=10"}), {steady});
    run.start();
    QTest::qWait(3000);
    {
        Database other(dir.filePath("wind.db"), false);
        QVERIFY(other.execute("BEGIN EXCLUSIVE; SELECT count(*) FROM records;"));
        QTest::qWait(20000);
        QVERIFY(other.execute("COMMIT"));
    }
    QTest::qWait(3000);
    run.stop();
    QCOMPARE(run.process.exitCode(), 0);
    const QString errors = run.errors();
    QCOMPARE(errors.count(QStringLiteral("can't write (database is locked)")), 1);
    QCOMPARE(errors.count(QStringLiteral("written again")), 1);
    const QList<QStringList> records = csvRecords(readAll(dir.filePath("wind.csv")));
    verifyCountedExactly(records, errors);
    QVERIFY(records.size() >= 25);
    const QSet<qint64> archived = archivedTimes(dir.filePath("wind.db"));
    for (const QStringList &record : records)
        QVERIFY2(archived.contains(timeOf(record)), qPrintable(record[0]));
    QCOMPARE(archived.size(), records.size());
    QVERIFY2(errors.contains("alarm breeze ON"), qPrintable(errors));
    QCOMPARE(Database(dir.filePath("wind.db")).column("SELECT name || ' ' || state FROM alarm_changes ORDER BY time"),
             (QStringList{"breeze OFF", "breeze ON"}));
}

// A second windlog on the first one's archive or record file (its port
// taken, so it would record calms) stops at once and names the first; the
// first's records stay exactly its own, and import and summary still work
// beside it.
void ArchiveRunsTest::secondRecorderIsRefused()
{
    QTemporaryDir dir;
    WindlogRun first(recordingTo(dir), {steady});
    first.start();
    QTRY_VERIFY_WITH_TIMEOUT(csvRecords(readAll(dir.filePath("wind.csv"))).size() >= 3, 15000);
    const struct
    {
        QStringList arguments;
        QString file, told;
    } seconds[] = {
        {{"--output", dir.filePath("other.csv"), "--archive", dir.filePath("wind.db")}, dir.filePath("wind.db"),
         "can't record to the archive %1: windlog (process %2) records to it already"},
        {{"--output", dir.filePath("wind.csv")}, dir.filePath("wind.csv"), "can't open %1: windlog (process %2) records to it already"},
    };
    for (const auto &second : seconds) {
        // Its port is the first's, as two services on one sensor would have it.
        const Command refused = windlog(QStringList{"--every", "1"} + second.arguments);
        QCOMPARE(refused.status, 1);
        QVERIFY2(refused.errors.contains(second.told.arg(second.file).arg(first.process.processId())), qPrintable(refused.errors));
    }

    QVERIFY(writeFile(dir.filePath("import.csv"), recordLines(QDateTime(QDate(2026, 10, 1), QTime(0, 1), Qt::UTC).toSecsSinceEpoch(), 3, RecordFormat::Csv)));
    const Command import = windlog({"import", "--archive", dir.filePath("wind.db"), dir.filePath("import.csv")});
    QVERIFY2(import.status == 0, qPrintable(import.errors));
    const Command summary = windlog({"summary", "--archive", dir.filePath("wind.db"), "--month", "2026-10"});
    QVERIFY2(summary.status == 0 && summary.output.contains("2026-10-01"), qPrintable(summary.errors));
    QTRY_VERIFY_WITH_TIMEOUT(csvRecords(readAll(dir.filePath("wind.csv"))).size() >= 12, 20000);
    first.stop();
    QCOMPARE(first.process.exitCode(), 0);
    const QString errors = first.errors();
    QVERIFY2(errors.isEmpty(), qPrintable(errors));
    const QList<QStringList> records = csvRecords(readAll(dir.filePath("wind.csv")));
    verifyCountedExactly(records, errors);
    const QSet<qint64> archived = archivedTimes(dir.filePath("wind.db"));
    for (const QStringList &record : records)
        QVERIFY2(archived.contains(timeOf(record)), qPrintable(record[0]));
    QCOMPARE(archived.size(), records.size() + 3);
}

void ArchiveRunsTest::diskFullOrReadOnly_data()
{
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<QString>("told");
    QTest::newRow("disk full") << QByteArray("ENOSPC") << "database or disk is full";
    QTest::newRow("read-only") << QByteArray("EROFS") << "disk I/O error";
}

// The archive's disk fills up (or turns read-only) for 6 s: told once, the
// records go on to the CSV, and the archive catches up when it can.
void ArchiveRunsTest::diskFullOrReadOnly()
{
    QFETCH(QByteArray, error);
    QFETCH(QString, told);
    QTemporaryDir dir;
    const QString diskSwitch = dir.filePath("disk-switch");
    const int port = freeLoopbackPort();
    WindlogRun run(recordingTo(dir, {"--http", QStringLiteral("127.0.0.1:%1").arg(port)}),
                   {steady, "LD_PRELOAD=" FAKE_FULL_DISK, "FAKE_DISK_SWITCH=" + diskSwitch, "FAKE_DISK_PATH=wind.db"});
    run.start();
    QTest::qWait(3000);
    QVERIFY(writeFile(diskSwitch, error));
    QTest::qWait(6000);
    // The archive's trouble shows on /metrics and on the page, as every
    // output's does.
    const QByteArray during = httpGet(port, "/metrics");
    const QJsonArray outputsDuring = QJsonDocument::fromJson(httpGet(port, "/api/now")).object()["outputs"].toArray();
    QVERIFY(QFile::remove(diskSwitch));
    QTest::qWait(4000);
    const QByteArray after = httpGet(port, "/metrics");
    run.stop();
    QVERIFY2(during.contains("\nwindlog_output_up{kind=\"archive\",name=\"archive\"} 0\n"), during.constData());
    const auto archive = std::find_if(outputsDuring.begin(), outputsDuring.end(),
                                      [](const QJsonValue &output) { return output["kind"] == "archive"; });
    QVERIFY(archive != outputsDuring.end());
    const QJsonObject archiveHealth = archive->toObject();
    QVERIFY2(!archiveHealth["ok"].toBool() && archiveHealth["reason"].toString().contains(told),
             QJsonDocument(archiveHealth).toJson().constData());
    static const QRegularExpression waiting("\nwindlog_output_waiting\\{kind=\"archive\",name=\"archive\"\\} (\\d+)\n");
    QVERIFY2(waiting.match(QString::fromLatin1(during)).captured(1).toInt() >= 3, during.constData());
    QVERIFY2(after.contains("\nwindlog_output_up{kind=\"archive\",name=\"archive\"} 1\n"), after.constData());
    QVERIFY2(after.contains("\nwindlog_output_waiting{kind=\"archive\",name=\"archive\"} 0\n"), after.constData());
    QVERIFY(passesPromtool(after));
    QCOMPARE(run.process.exitCode(), 0);
    const QString errors = run.errors();
    QCOMPARE(errors.count(QStringLiteral("can't write (")), 1);
    QVERIFY2(errors.contains(told), qPrintable(errors));
    QCOMPARE(errors.count(QStringLiteral("written again")), 1);
    const QList<QStringList> records = csvRecords(readAll(dir.filePath("wind.csv")));
    verifyCountedExactly(records, errors);
    const QSet<qint64> archived = archivedTimes(dir.filePath("wind.db"));
    QCOMPARE(archived.size(), records.size());
    QCOMPARE(Database(dir.filePath("wind.db")).column("PRAGMA integrity_check"), QStringList{"ok"});
}

void ArchiveRunsTest::refusesWhatIsntAnArchive_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("told");
    QTest::newRow("not a database") << "text" << "is not a windlog archive (not an SQLite database)";
    QTest::newRow("another program's database") << "other" << "is not a windlog archive (an SQLite database of another program)";
    QTest::newRow("damaged") << "damaged" << "is damaged";
    QTest::newRow("a newer windlog's") << "newer" << "was written by a newer windlog (archive version 4";
    QTest::newRow("a version no windlog writes") << "unknown" << "is not a windlog archive (archive version -1, which no windlog writes)";
}

// Each command refuses the file with a clear message and exit 1, and leaves
// it exactly as it was.
void ArchiveRunsTest::refusesWhatIsntAnArchive()
{
    QFETCH(QString, kind);
    QFETCH(QString, told);
    QTemporaryDir dir;
    const QString path = dir.filePath("wind.db"), records = dir.filePath("records.csv");
    QVERIFY(writeFile(records, recordLines(QDateTime(QDate(2026, 10, 1), QTime(0, 1), Qt::UTC).toSecsSinceEpoch(), 4000, RecordFormat::Csv)));
    if (kind == QLatin1String("text")) {
        QVERIFY(writeFile(path, "time,status\nthis is not a database\n"));
    } else if (kind == QLatin1String("other")) {
        sqlite3 *db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        QCOMPARE(sqlite3_exec(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    } else {
        QCOMPARE(windlog({"import", "--archive", path, records}).status, 0);
        if (kind == QLatin1String("newer") || kind == QLatin1String("unknown")) {
            QVERIFY(Database(path, false).execute(kind == QLatin1String("newer") ? "PRAGMA user_version = 4" : "PRAGMA user_version = -1"));
        } else { // a stretch of pages overwritten, the header left whole
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite) && file.size() > 40000);
            file.seek(3 * 4096 + 100);
            file.write(QByteArray(20000, '\x5a'));
        }
    }
    QVERIFY(!QFile::exists(path + "-wal"));
    const QByteArray before = fingerprint(path);
    const QList<QStringList> commands{{"--archive", path, "--output", dir.filePath("out.csv")},
                                      {"import", "--archive", path, records},
                                      {"summary", "--archive", path, "--month", "2026-10"}};
    for (const QStringList &arguments : commands) {
        const Command command = windlog(arguments);
        QVERIFY2(command.status == 1, qPrintable(arguments.join(' ') + ": " + command.errors));
        QVERIFY2(command.errors.contains(path + ' ' + told), qPrintable(command.errors));
        QCOMPARE(command.errors.count('\n'), 1);
        QCOMPARE(fingerprint(path), before);
    }
}

// Record files of every kind windlog leaves: CSV with a torn last line,
// JSON Lines with a bad line, a gzip file as logrotate leaves them, given
// out of order; then the same again, and older records than the archive's.
void ArchiveRunsTest::import()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath("wind.db");
    const qint64 day1 = QDateTime(QDate(2026, 10, 24), QTime(0, 1), Qt::UTC).toSecsSinceEpoch();
    QVERIFY(writeFile(dir.filePath("a.csv"), recordLines(day1, 120, RecordFormat::Csv) + "2026-10-24T02:01:00Z,ok,60,2"));
    QByteArray jsonLines = recordLines(day1 + 7200, 120, RecordFormat::JsonLines);
    jsonLines.insert(jsonLines.indexOf('\n') + 1, "{\"time\": 12}\n");
    QVERIFY(writeFile(dir.filePath("b.jsonl"), jsonLines));
    QVERIFY(writeGzip(dir.filePath("c.csv.1.gz"), recordLines(day1 + 86400, 120, RecordFormat::Csv)));
    QVERIFY(writeFile(dir.filePath("older.csv"), recordLines(day1 - 4 * 86400, 60, RecordFormat::Csv)));

    const Command first = windlog({"import", "--archive", archive, dir.filePath("c.csv.1.gz"), dir.filePath("b.jsonl"), dir.filePath("a.csv")});
    QCOMPARE(first.status, 0);
    const QStringList lines = first.output.split('\n');
    QVERIFY2(lines[0].startsWith(dir.filePath("a.csv") + ": 120 record(s) from 2026-10-24 to 2026-10-24, 120 added, 0 already in the archive, 1 line(s) that aren't records skipped"), qPrintable(first.output));
    QVERIFY2(lines[1].startsWith(dir.filePath("b.jsonl") + ": 120 record(s)") && lines[1].contains("1 line(s) that aren't records"), qPrintable(first.output));
    QVERIFY2(lines[2].startsWith(dir.filePath("c.csv.1.gz") + ": 120 record(s) from 2026-10-25 to 2026-10-25, 120 added"), qPrintable(first.output));
    QVERIFY2(lines[3].startsWith("wind.db: 360 record(s) added from 3 file(s), 0 already there, 2 bad line(s)."), qPrintable(first.output));
    const char *days = "SELECT day || ' ' || records || ' ' || seconds || ' ' || speed_sum || ' ' || gust || ' ' || imported_seconds FROM days ORDER BY day";
    const QStringList daysBefore = Database(archive).column(days);
    QCOMPARE(daysBefore, (QStringList{"2026-10-24 240 14400 28800.0 500 14400", "2026-10-25 120 7200 14400.0 500 7200"}));

    const Command again = windlog({"import", "--archive", archive, dir.filePath("a.csv"), dir.filePath("b.jsonl"), dir.filePath("c.csv.1.gz")});
    QCOMPARE(again.status, 0);
    QVERIFY2(again.output.contains("wind.db: 0 record(s) added from 3 file(s), 360 already there"), qPrintable(again.output));
    QCOMPARE(Database(archive).column(days), daysBefore);

    const Command older = windlog({"import", "--archive", archive, dir.filePath("older.csv")});
    QCOMPARE(older.status, 0);
    QCOMPARE(Database(archive).column(days).first(), QStringLiteral("2026-10-20 60 3600 7200.0 500 3600"));
    QCOMPARE(Database(archive).column("SELECT count(*) FROM records"), QStringList{"420"});

    const Command missing = windlog({"import", "--archive", archive, dir.filePath("nowhere.csv")});
    QCOMPARE(missing.status, 1);
    QVERIFY2(missing.errors.contains("nowhere.csv: No such file or directory"), qPrintable(missing.errors));

    // Files with no record line, among good ones: refused before a new
    // archive is made, nothing imported.
    QVERIFY(writeFile(dir.filePath("notes.txt"), "a note\nanother\n"));
    const QString fresh = dir.filePath("new.db");
    const std::pair<QString, QString> withoutRecords[] = {
        {archive, archive + " is an archive, not a record file: give the archive with --archive"},
        {dir.filePath("notes.txt"), dir.filePath("notes.txt") + " has no windlog record"},
    };
    for (const auto &[file, told] : withoutRecords) {
        const Command refused = windlog({"import", "--archive", fresh, dir.filePath("a.csv"), file});
        QCOMPARE(refused.status, 1);
        QVERIFY2(refused.errors.startsWith("windlog import: " + told), qPrintable(refused.errors));
        QCOMPARE(refused.output, QString());
        QVERIFY(!QFile::exists(fresh));
    }
}

QTEST_GUILESS_MAIN(ArchiveRunsTest)
#include "tst_archive_runs.moc"

// An archive of the version before calibrations were noted: windlog brings it
// up to this version in place, its records kept, and notes the calibration;
// a second start with the same one notes nothing more, another one does.
void ArchiveRunsTest::olderArchiveIsBroughtUp()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("wind.db"), records = dir.filePath("records.csv");
    QVERIFY(writeFile(records, recordLines(QDateTime(QDate(2026, 10, 1), QTime(0, 1), Qt::UTC).toSecsSinceEpoch(), 100, RecordFormat::Csv)));
    QCOMPARE(windlog({"import", "--archive", path, records}).status, 0);
    {
        Database db(path, false);
        QVERIFY(db.execute("DROP TABLE calibrations; DROP TABLE alarm_changes; DROP TABLE hours; "
                           "DROP TABLE upload_positions; DROP TABLE blocks; ALTER TABLE records DROP COLUMN sigma; "
                           "ALTER TABLE records DROP COLUMN minimum; ALTER TABLE records DROP COLUMN maximum; "
                           "ALTER TABLE records DROP COLUMN availability; ALTER TABLE records DROP COLUMN flags; "
                           "PRAGMA user_version = 1;"));
    }
    // A file whose change to the next version can't be made (a table of the
    // next version's name in its way) is refused, and left as it was.
    const auto refusedAsItWas = [](const QString &file, int version) {
        const QByteArray before = readAll(file);
        WindlogRun refused({"--every", "1", "--archive", file}, {steady});
        refused.start();
        QVERIFY(refused.process.waitForFinished(10'000));
        QCOMPARE(refused.process.exitCode(), 1);
        QVERIFY2(refused.errors().contains(QStringLiteral("can't bring %1 up to archive version %2").arg(file).arg(version)),
                 qPrintable(refused.errors()));
        QCOMPARE(readAll(file), before);
    };
    const QString blocked = dir.filePath("blocked.db");
    QVERIFY(QFile::copy(path, blocked));
    QVERIFY(Database(blocked, false).execute("CREATE TABLE hours (x)"));
    refusedAsItWas(blocked, 2);
    // One of the version before the blocks, its records without the columns
    // it would have had.
    const QString version2 = dir.filePath("version2.db");
    QCOMPARE(windlog({"import", "--archive", version2, records}).status, 0);
    QVERIFY(Database(version2, false).execute(
        "DROP TABLE blocks; ALTER TABLE records DROP COLUMN sigma; ALTER TABLE records DROP COLUMN minimum; "
        "ALTER TABLE records DROP COLUMN maximum; ALTER TABLE records DROP COLUMN availability; "
        "ALTER TABLE records DROP COLUMN flags; ALTER TABLE hours DROP COLUMN moment_seconds; "
        "ALTER TABLE hours DROP COLUMN moment_sum; ALTER TABLE hours DROP COLUMN moment_square_sum; "
        "CREATE TABLE blocks (x); PRAGMA user_version = 2;"));
    refusedAsItWas(version2, 3);
    // An alarm that the steady wind raises at once, kept in the archive.
    WindlogRun run(recordingTo(dir, {"--alarm", "breeze:speed>=1"}), {steady});
    run.runFor(1500);
    QCOMPARE(run.process.exitCode(), 0);
    for (int start = 0; start < 2; ++start) {
        WindlogRun again(recordingTo(dir, {"--sensor", "nrg-40c"}), {steady});
        again.runFor(1500);
        QCOMPARE(again.process.exitCode(), 0);
    }
    Database db(path);
    QCOMPARE(db.column("PRAGMA user_version"), QStringList{"3"});
    // Ten-minute blocks made from the records there were, without the spread
    // they don't know; the new records' blocks with it.
    QCOMPARE(db.column("SELECT sum(seconds) FROM blocks WHERE time <= 1790820000"),
             db.column("SELECT sum(seconds) FROM records WHERE time <= 1790820000"));
    QCOMPARE(db.column("SELECT count(*) FROM blocks WHERE time <= 1790820000 AND square_sum IS NOT NULL"), QStringList{"0"});
    QCOMPARE(db.column("SELECT count(*) FROM blocks WHERE time > 1790820000 AND square_sum IS NULL"), QStringList{"0"});
    QCOMPARE(db.column("SELECT calibration FROM calibrations ORDER BY since"),
             (QStringList{"0.5 m/s per pulse a second", "0.765 m/s per pulse a second + 0.35 m/s"}));
    QVERIFY(db.column("SELECT count(*) FROM records").value(0).toInt() >= 100);
    // The hours' summaries made from the records there were, and kept with each since.
    QCOMPARE(db.column("SELECT sum(seconds) FROM hours"),
             db.column("SELECT sum(seconds) FROM records WHERE status = 0 AND mean IS NOT NULL"));
    QCOMPARE(db.column("SELECT count(*) FROM hours WHERE time <= 1790820000"), QStringList{"2"});
    QCOMPARE(db.column("SELECT name || ' ' || state || ' ' || measure || ' ' || value || ' ' || threshold "
                       "FROM alarm_changes"),
             QStringList{"breeze ON speed 3.5 1.0"});
    const Command summary = windlog({"summary", "--archive", path});
    QCOMPARE(summary.status, 0);
    QVERIFY2(summary.output.contains(QRegularExpression("\\nalarm changes\\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  "
                                                        "breeze ON: speed 3\\.5 m/s \\(threshold 1\\.0 m/s\\)\\n$")),
             qPrintable(summary.output));
}
