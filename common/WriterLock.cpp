#include "WriterLock.h"

#include <QFile>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The process that holds a flock on the file, from the kernel's table of
// locks: "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF". None when the
// table can't be read (another mount namespace, a kernel without it).
std::optional<qint64> lockHolder(const struct stat &file)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    const QString inode = QStringLiteral("%1:%2:%3")
                              .arg(major(file.st_dev), 2, 16, QLatin1Char('0'))
                              .arg(minor(file.st_dev), 2, 16, QLatin1Char('0'))
                              .arg(file.st_ino);
    QTextStream lines(&locks);
    for (QString line; lines.readLineInto(&line);) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A lock that others wait for is listed again after "->".
        if (fields.size() >= 6 && fields[1] == QLatin1String("FLOCK") && fields[5] == inode)
            return fields[4].toLongLong();
    }
    return std::nullopt;
}

// "windlog (process 1234)", or "another process" when it can't be told.
QString processName(std::optional<qint64> pid)
{
    if (!pid || *pid <= 0)
        return QStringLiteral("another process");
    QFile comm(QStringLiteral("/proc/%1/comm").arg(*pid));
    QString name;
    if (comm.open(QIODevice::ReadOnly))
        name = QString::fromLocal8Bit(comm.readLine(64)).trimmed();
    if (name.isEmpty())
        return QStringLiteral("process %1").arg(*pid);
    return QStringLiteral("%1 (process %2)").arg(name).arg(*pid);
}

} // namespace

WriterLock::~WriterLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

WriterLock::WriterLock(WriterLock &&other) noexcept : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

WriterLock &WriterLock::operator=(WriterLock &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

// Takes the lock on a descriptor of its own; closes it when there is none.
std::optional<WriterLock> WriterLock::lock(int own, QString &error)
{
    int result;
    do {
        result = flock(own, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return WriterLock(own);
    const int reason = errno;
    struct stat status;
    const bool known = fstat(own, &status) == 0;
    ::close(own);
    if (reason == ENOLCK || reason == EOPNOTSUPP || reason == ENOSYS)
        return WriterLock(); // a file system without locks: written as before
    if (reason == EWOULDBLOCK)
        error = QStringLiteral("%1 records to it already")
                    .arg(processName(known ? lockHolder(status) : std::nullopt));
    else
        error = QString::fromLocal8Bit(std::strerror(reason));
    return std::nullopt;
}

std::optional<WriterLock> WriterLock::take(int fd, QString &error)
{
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return WriterLock();
    // A descriptor of its own, so that the lock lives as long as this object
    // whatever the file's owner does with its descriptor.
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    return lock(own, error);
}

std::optional<WriterLock> WriterLock::take(const QString &lockFile, QString &error)
{
    const int own = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (own < 0) {
        error = QStringLiteral("%1: %2").arg(lockFile, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    return lock(own, error);
}
