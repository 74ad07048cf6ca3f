#pragma once

#include <QString>

#include <memory>

struct sqlite3;

// windlog's archive: an SQLite database of its own, with every record and a
// summary of each local day. Opening checks that the file is one: a file of
// anything else, a damaged one or one of a newer windlog is refused and left
// exactly as it was. A missing or empty file is made into a new archive; an
// archive of an older version is brought up to this one.
//
// Written in WAL mode: readers (the web page, summaries) read while records
// are written, and a process killed at any moment leaves a sound file.
class ArchiveFile
{
public:
    enum class Access { ReadWrite, ReadOnly };
    static constexpr int version = 3; // SQLite's user_version
    static constexpr int applicationId = 0x57444c47; // "WDLG"

    // The archive, or nothing with the reason. Every page is checked for
    // damage (SQLite's quick_check: a second for ten years of one-minute
    // records) unless `checkPages` is false, for a reader beside a windlog
    // that has checked it already. `checkedTable` checks that table's pages
    // alone, for a reader of it (the blocks: a twentieth of the time).
    static std::unique_ptr<ArchiveFile> open(const QString &path, Access access, QString &error, bool checkPages = true,
                                             const char *checkedTable = nullptr);
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile &) = delete;
    ArchiveFile &operator=(const ArchiveFile &) = delete;

    sqlite3 *db() const { return m_db; }
    const QString &path() const { return m_path; }
    // SQLite's words for the last failure.
    QString lastError() const;
    // Runs statements that return nothing; false on a failure.
    bool execute(const char *sql);
    // How long a write waits for another process's lock before it gives up.
    void setBusyTimeout(int milliseconds);

private:
    ArchiveFile(sqlite3 *db, QString path) : m_db(db), m_path(std::move(path)) {}
    QString check(Access access, bool checkPages, const char *checkedTable, bool &isNew);
    QString create();
    QString migrate(int from);

    sqlite3 *m_db;
    QString m_path;
};
