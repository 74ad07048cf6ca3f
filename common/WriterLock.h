#pragma once

#include <QString>

#include <optional>

// One recorder to a file: an advisory lock (flock) held while this object
// lives, so that a second windlog started on the same record file or
// archive stops at once instead of writing between the first one's records.
// Readers (import, summary, the plots) take no lock and are never held up.
// A record file is locked itself; an archive through a lock file beside it,
// since closing any other descriptor of a database file would drop SQLite's
// own locks (fcntl's) that this process holds on it.
class WriterLock
{
public:
    WriterLock() = default;
    ~WriterLock();
    WriterLock(WriterLock &&other) noexcept;
    WriterLock &operator=(WriterLock &&other) noexcept;
    WriterLock(const WriterLock &) = delete;
    WriterLock &operator=(const WriterLock &) = delete;

    // The lock on fd's file, or why it can't be had, in the user's terms:
    // "windlog (process 1234) records to it; …". Anything but a regular
    // file (a pipe, a terminal) needs no lock.
    static std::optional<WriterLock> take(int fd, QString &error);
    // The same through lockFile, made when it is missing.
    static std::optional<WriterLock> take(const QString &lockFile, QString &error);

private:
    explicit WriterLock(int fd) : m_fd(fd) {}
    static std::optional<WriterLock> lock(int own, QString &error);
    int m_fd = -1;
};
