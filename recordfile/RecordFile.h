#pragma once

#include "WriterLock.h"

#include <QByteArray>
#include <QString>

class Console;

// Where records go: a file that they are appended to, or stdout. Each record
// reaches it whole, in one write, so that a crash can't leave half a record
// followed by the next; a CSV file gets its header when it is new or empty.
// A record that can't be written is lost and said so, and the next one is
// tried as usual.
class RecordFile
{
public:
    // An empty path means stdout.
    RecordFile(QString path, QByteArray header, Console &console);
    ~RecordFile();
    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;

    // Opens the file and takes the one writer's lock on it; the reason when
    // it can't be opened or another windlog writes to it.
    QString open();
    // Closes the file and opens it again under its name (for log rotation).
    void reopen();
    void write(const QByteArray &line);

    qint64 lost() const { return m_lost; }

private:
    QString displayName() const;
    void closeFile();
    bool writeWhole(const QByteArray &bytes);
    void tellLost(const QString &reason);

    QString m_path;
    QByteArray m_header;
    Console &m_console;
    int m_fd = -1;
    WriterLock m_lock;
    bool m_headerWritten = false;
    bool m_lineUnfinished = false; // the file ends in part of a line
    qint64 m_lost = 0;
    qint64 m_lostWhenTold = 0;
};
