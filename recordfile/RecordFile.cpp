#include "RecordFile.h"

#include "Console.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool isRegularFile(int fd, struct stat &status)
{
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

RecordFile::RecordFile(QString path, QByteArray header, Console &console)
    : m_path(std::move(path)), m_header(std::move(header)), m_console(console)
{
}

RecordFile::~RecordFile()
{
    closeFile();
}

QString RecordFile::displayName() const
{
    return m_path.isEmpty() ? QStringLiteral("stdout") : m_path;
}

void RecordFile::closeFile()
{
    if (m_fd > STDERR_FILENO)
        ::close(m_fd);
    m_fd = -1;
    m_lock = WriterLock();
}

QString RecordFile::open()
{
    closeFile();
    m_headerWritten = false;
    m_lineUnfinished = false;
    if (m_path.isEmpty()) {
        m_fd = STDOUT_FILENO;
    } else {
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0)
            return systemError(errno);
    }
    QString lockError;
    std::optional<WriterLock> lock = WriterLock::take(m_fd, lockError);
    if (!lock) {
        closeFile();
        return lockError;
    }
    m_lock = std::move(*lock);
    // A file that a crash left in the middle of a line: the next record
    // starts on a line of its own. (Standard output can't be read back.)
    struct stat status;
    QFile existing(m_path);
    char last = '\n';
    if (!m_path.isEmpty() && isRegularFile(m_fd, status) && status.st_size > 0 && existing.open(QIODevice::ReadOnly)
        && existing.seek(status.st_size - 1) && existing.getChar(&last))
        m_lineUnfinished = last != '\n';
    return {};
}

void RecordFile::reopen()
{
    if (!m_path.isEmpty())
        open();
}

// One write of the whole text. A regular file that took only part of it is cut
// back to where it was; where that fails, the next write starts a new line.
bool RecordFile::writeWhole(const QByteArray &bytes)
{
    struct stat status;
    const bool regular = isRegularFile(m_fd, status);
    ssize_t written;
    do {
        written = ::write(m_fd, bytes.constData(), static_cast<size_t>(bytes.size()));
    } while (written < 0 && errno == EINTR);
    if (written == bytes.size())
        return true;
    const int error = written < 0 ? errno : ENOSPC;
    if (written > 0 && !(regular && ftruncate(m_fd, status.st_size) == 0))
        m_lineUnfinished = true;
    errno = error;
    return false;
}

void RecordFile::write(const QByteArray &line)
{
    if (m_fd < 0) {
        if (const QString error = open(); !error.isEmpty()) {
            ++m_lost;
            tellLost(error);
            return;
        }
    }
    struct stat status;
    const bool needsHeader = isRegularFile(m_fd, status) ? status.st_size == 0 : !m_headerWritten;
    const QByteArray bytes = (m_lineUnfinished ? QByteArray("\n") : QByteArray())
        + (needsHeader ? m_header : QByteArray()) + line;
    if (!writeWhole(bytes)) {
        ++m_lost;
        tellLost(systemError(errno));
        return;
    }
    m_headerWritten = true;
    m_lineUnfinished = false;
    if (m_lost > m_lostWhenTold) {
        m_console.message(QStringLiteral("writing to %1 again; %2 record(s) were lost").arg(displayName()).arg(m_lost - m_lostWhenTold));
        m_lostWhenTold = m_lost;
    }
}

// Told for the first record lost, not for each: a full disk may hold the
// journal too. The count comes when a record is written again.
void RecordFile::tellLost(const QString &reason)
{
    if (m_lost - m_lostWhenTold != 1)
        return;
    m_console.message(QStringLiteral("can't write a record to %1: %2; measuring goes on, and the records are lost "
                                     "until one can be written again")
                          .arg(displayName(), reason));
}
