#include "ArchiveFile.h"

#include "Statement.h"

#include <QFileInfo>

#include <sqlite3.h>

namespace {

constexpr int writerBusyTimeoutMs = 100;

// Speeds in cm/s, times in seconds since 1970 (UTC), days as the station's
// local dates. A new archive is made as version 1 and brought up to this one
// the way an older file is, so that both end with the same tables.
constexpr const char *version1 = R"sql(
CREATE TABLE records (
    time INTEGER PRIMARY KEY, -- the period's end
    status INTEGER NOT NULL,  -- 0 ok, 1 no-port, 2 gone
    seconds INTEGER NOT NULL, -- measured
    pulses INTEGER NOT NULL,
    mean INTEGER, gust INTEGER, lull INTEGER, mean2 INTEGER, mean10 INTEGER,
    beaufort INTEGER,
    gust_before INTEGER       -- the gust's time, as seconds before the period's end
                              -- (a byte, where a time takes six); null when not known
);
CREATE TABLE days (
    day TEXT PRIMARY KEY,     -- YYYY-MM-DD, local
    records INTEGER NOT NULL,
    seconds INTEGER NOT NULL,
    pulses INTEGER NOT NULL,
    speed_sum REAL NOT NULL,  -- m/s x s over the measured seconds
    square_sum REAL NOT NULL,
    cube_sum REAL NOT NULL,
    gust INTEGER, gust_time INTEGER,
    mean10 INTEGER, mean10_time INTEGER,
    lull INTEGER,
    histogram BLOB NOT NULL,  -- seconds per 1 m/s bin, 32-bit little-endian
    imported_seconds INTEGER NOT NULL
) WITHOUT ROWID;
)sql";

// What each version adds to the one before.
constexpr const char *changesToVersion2 = R"sql(
CREATE TABLE calibrations (
    since INTEGER PRIMARY KEY, -- when it took effect
    calibration TEXT NOT NULL  -- how pulses became wind, in words
);
CREATE TABLE alarm_changes (
    time INTEGER NOT NULL,     -- the deciding window's end, milliseconds since 1970
    name TEXT NOT NULL,
    state TEXT NOT NULL,       -- ON, OFF or unknown
    measure TEXT NOT NULL,     -- speed, gust, mean2, mean10 or still
    value REAL,                -- the measure (m/s, or seconds for still); null when nothing was measured
    threshold REAL NOT NULL    -- for ON the threshold, for OFF the level it cleared below
);
CREATE INDEX alarm_changes_by_time ON alarm_changes (time);
CREATE TABLE hours (
    time INTEGER PRIMARY KEY,  -- the hour's end (UTC): the records that end in it
    seconds INTEGER NOT NULL,  -- their measured seconds
    speed_sum INTEGER NOT NULL, -- cm/s x s over them
    gust INTEGER NOT NULL,     -- the highest of their gusts (or means, where a record has none)
    lull INTEGER NOT NULL      -- the lowest of their lulls (or means)
);
INSERT INTO hours SELECT (time + 3599) / 3600 * 3600 AS hour, sum(seconds), sum(mean * seconds),
    max(coalesce(gust, mean)), min(coalesce(lull, mean))
    FROM records WHERE status = 0 AND seconds > 0 AND mean IS NOT NULL GROUP BY hour;
CREATE TABLE upload_positions (
    network TEXT NOT NULL,     -- the network's label, as in the metrics
    station TEXT NOT NULL,     -- the station's id there
    up_to INTEGER NOT NULL,    -- every interval that ends at or before it has been dealt with
    ahead TEXT NOT NULL,       -- the ends of later intervals taken already, apart by spaces
    PRIMARY KEY (network, station)
) WITHOUT ROWID;
)sql";

// Each record's spread and quality; the moments that pool σ exactly into
// hours; and ten-minute blocks on the UTC clock, whatever the records'
// period. Blocks from the records before are of those of at most ten minutes'
// measured seconds, without their spread, which those records don't have.
constexpr const char *changesToVersion3 = R"sql(
ALTER TABLE records ADD COLUMN sigma INTEGER;   -- the standard deviation of its one-second speeds
ALTER TABLE records ADD COLUMN minimum INTEGER; -- the lowest and highest one-second speed
ALTER TABLE records ADD COLUMN maximum INTEGER;
ALTER TABLE records ADD COLUMN availability INTEGER; -- measured seconds over the period's, in thousandths
ALTER TABLE records ADD COLUMN flags INTEGER NOT NULL DEFAULT 0; -- the quality tests' findings, a bit each
ALTER TABLE hours ADD COLUMN moment_seconds INTEGER NOT NULL DEFAULT 0; -- the seconds of its records that have a σ
ALTER TABLE hours ADD COLUMN moment_sum REAL NOT NULL DEFAULT 0;        -- m/s x s over them
ALTER TABLE hours ADD COLUMN moment_square_sum REAL NOT NULL DEFAULT 0; -- (m/s)^2 x s
CREATE TABLE blocks (
    time INTEGER PRIMARY KEY,  -- the ten minutes' end (UTC)
    seconds INTEGER NOT NULL,  -- measured
    pulses INTEGER NOT NULL,
    speed_sum REAL NOT NULL,   -- m/s x s over the measured seconds
    square_sum REAL,           -- (m/s)^2 x s; null where the seconds' spread isn't known
    minimum INTEGER, maximum INTEGER, -- the lowest and highest one-second speed
    gust INTEGER, lull INTEGER,       -- the highest and lowest 3-second mean
    held_up INTEGER NOT NULL,  -- windows of it held up
    implausible INTEGER NOT NULL -- and left out as faster than the sensor turns
);
INSERT INTO blocks SELECT (time + 599) / 600 * 600 AS block, sum(seconds), sum(pulses), sum(mean * seconds) / 100.0,
    NULL, NULL, NULL, max(coalesce(gust, mean)), min(coalesce(lull, mean)), 0, 0
    FROM records WHERE seconds > 0 AND seconds <= 600 AND mean IS NOT NULL GROUP BY block;
)sql";

// The changes from version `step` to the next.
QByteArray changesFrom(int step)
{
    // No version before 1 has been released.
    switch (step) {
    case 1:
        return changesToVersion2;
    case 2:
        return changesToVersion3;
    }
    return "";
}

QString sqliteError(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

} // namespace

std::unique_ptr<ArchiveFile> ArchiveFile::open(const QString &path, Access access, QString &error, bool checkPages,
                                               const char *checkedTable)
{
    const QFileInfo info(path);
    if (access == Access::ReadOnly && !info.exists()) {
        error = QStringLiteral("%1 doesn't exist").arg(path);
        return nullptr;
    }
    if (info.exists() && !info.isFile()) {
        error = QStringLiteral("%1 is not a file").arg(path);
        return nullptr;
    }
    const int flags = access == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    sqlite3 *db = nullptr;
    const int opened = sqlite3_open_v2(path.toUtf8().constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<ArchiveFile> archive(new ArchiveFile(db, path));
    if (opened != SQLITE_OK) {
        error = QStringLiteral("can't open %1: %2").arg(path, db ? sqliteError(db) : QStringLiteral("out of memory"));
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    bool isNew = false;
    error = archive->check(access, checkPages, checkedTable, isNew);
    if (!error.isEmpty())
        return nullptr;
    if (access == Access::ReadOnly)
        return archive;
    // Only now, with the file known to be ours or new, is anything written.
    archive->setBusyTimeout(writerBusyTimeoutMs);
    if (!archive->execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;")) {
        error = QStringLiteral("can't write to %1: %2").arg(path, archive->lastError());
        return nullptr;
    }
    error = isNew ? archive->create() : QString();
    return error.isEmpty() ? std::move(archive) : nullptr;
}

ArchiveFile::~ArchiveFile()
{
    sqlite3_close_v2(m_db);
}

QString ArchiveFile::lastError() const
{
    return sqliteError(m_db);
}

bool ArchiveFile::execute(const char *sql)
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void ArchiveFile::setBusyTimeout(int milliseconds)
{
    sqlite3_busy_timeout(m_db, milliseconds);
}

// Reads the file's header and schema without writing a byte.
QString ArchiveFile::check(Access access, bool checkPages, const char *checkedTable, bool &isNew)
{
    Statement header(m_db, "SELECT (SELECT application_id FROM pragma_application_id), "
                           "(SELECT user_version FROM pragma_user_version), "
                           "(SELECT count(*) FROM sqlite_master)");
    if (!header.step()) {
        const int code = sqlite3_errcode(m_db) & 0xff;
        if (code == SQLITE_NOTADB)
            return QStringLiteral("%1 is not a windlog archive (not an SQLite database); it was left as it is").arg(m_path);
        if (code == SQLITE_CORRUPT)
            return QStringLiteral("%1 is damaged (%2); it was left as it is").arg(m_path, lastError());
        return QStringLiteral("can't read %1: %2").arg(m_path, lastError());
    }
    const int64_t id = header.integer(0), fileVersion = header.integer(1), objects = header.integer(2);
    isNew = id == 0 && fileVersion == 0 && objects == 0;
    if (isNew)
        return access == Access::ReadOnly ? QStringLiteral("%1 is not a windlog archive (it is empty)").arg(m_path) : QString();
    if (id != applicationId)
        return QStringLiteral("%1 is not a windlog archive (an SQLite database of another program); it was left as it is")
            .arg(m_path);
    // Every archive windlog writes is of version 1 or later.
    if (fileVersion < 1)
        return QStringLiteral("%1 is not a windlog archive (archive version %2, which no windlog writes); "
                              "it was left as it is")
            .arg(m_path, QString::number(fileVersion));
    if (fileVersion > version)
        return QStringLiteral("%1 was written by a newer windlog (archive version %2; this windlog knows up to %3); "
                              "it was left as it is")
            .arg(m_path)
            .arg(fileVersion)
            .arg(version);
    const QByteArray checking = !checkPages ? QByteArray("SELECT 'ok'")
        : checkedTable                      ? QByteArray("PRAGMA quick_check(") + checkedTable + ")"
                                            : QByteArray("PRAGMA quick_check(1)");
    Statement quickCheck(m_db, checking.constData());
    if (!quickCheck.step() || quickCheck.text(0) != "ok") {
        // SQLite's finding, on one line: "Page 8: btreeInitPage() returns error code 11".
        QString finding = quickCheck.status() == SQLITE_ROW ? QString::fromUtf8(quickCheck.text(0)) : lastError();
        finding.remove(QStringLiteral("*** in database main ***")).replace(QLatin1Char('\n'), QLatin1Char(' '));
        return QStringLiteral("%1 is damaged (%2); it was left as it is. sqlite3's .recover may save what it holds")
            .arg(m_path, finding.simplified());
    }
    if (fileVersion < version && access == Access::ReadWrite)
        return migrate(int(fileVersion));
    return {};
}

QString ArchiveFile::create()
{
    QByteArray tables = version1;
    for (int step = 1; step < version; ++step)
        tables += changesFrom(step);
    const QByteArray script = QByteArray("BEGIN IMMEDIATE;") + tables
        + QByteArray("PRAGMA application_id=") + QByteArray::number(applicationId)
        + ";PRAGMA user_version=" + QByteArray::number(version) + ";COMMIT;";
    if (execute(script.constData()))
        return {};
    const QString error = QStringLiteral("can't make the archive %1: %2").arg(m_path, lastError());
    execute("ROLLBACK");
    return error;
}

// Each version's changes to the one before, in one transaction each, so that
// a file is always at one version or the next.
QString ArchiveFile::migrate(int from)
{
    for (int step = from; step < version; ++step) {
        const QByteArray script = "BEGIN IMMEDIATE;" + changesFrom(step) + "PRAGMA user_version=" + QByteArray::number(step + 1)
            + ";COMMIT;";
        if (!execute(script.constData())) {
            const QString error = QStringLiteral("can't bring %1 up to archive version %2: %3")
                                      .arg(m_path)
                                      .arg(step + 1)
                                      .arg(lastError());
            execute("ROLLBACK");
            return error;
        }
    }
    return {};
}
