#include "WindlogRun.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <unistd.h>

int freeLoopbackPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QByteArray httpGet(int port, const QByteArray &path)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000)) {
    }
    return HttpBody(socket.readAll());
}

QByteArray HttpBody(const QByteArray &response)
{
    const qsizetype headEnd = response.indexOf("\r\n\r\n");
    const QByteArray head = response.left(headEnd).toLower(), body = response.mid(headEnd + 4);
    if (headEnd < 0 || !head.contains("\ntransfer-encoding: chunked"))
        return body;
    // Each chunk its size in hex and CRLF, then the bytes and CRLF; 0 ends it.
    QByteArray whole;
    for (qsizetype at = 0;;) {
        const qsizetype lineEnd = body.indexOf("\r\n", at);
        bool ok = false;
        const qsizetype size = body.mid(at, lineEnd - at).split(';').value(0).trimmed().toLongLong(&ok, 16);
        if (lineEnd < 0 || !ok || size == 0 || lineEnd + 2 + size > body.size())
            return whole;
        whole += body.mid(lineEnd + 2, size);
        at = lineEnd + 2 + size + 2;
    }
}

// The CSV records, split into fields, without the header.
QList<QStringList> csvRecords(const QByteArray &text)
{
    QList<QStringList> records;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &line : lines.mid(1)) {
        if (!line.isEmpty())
            records << QString::fromLatin1(line).split(',');
    }
    return records;
}

QList<QStringList> recordsOfStatus(const QList<QStringList> &records, const QString &status)
{
    QList<QStringList> matching;
    for (const QStringList &record : records) {
        if (record[1] == status)
            matching << record;
    }
    return matching;
}

bool isHeldUpRecord(const QStringList &record)
{
    return record.value(1) == QLatin1String("ok") && record.value(2) == QLatin1String("0")
        && record.value(3) == QLatin1String("0") && record.value(4).isEmpty();
}

QString recordAndErrors(const QStringList &record, const QString &errors)
{
    return QStringLiteral("record %1\nwindlog said:\n%2").arg(record.join(','), errors);
}

bool isStretchedWindow(const QString &windowLine)
{
    constexpr qint64 longestWindowMicroseconds = 1'100'000; // the counter's window and the gap it lets pass
    return windowLine.section(' ', 1, 1).toLongLong() > longestWindowMicroseconds;
}

namespace {

// One record short of the windows, the last: a windlog that ends normally
// closes the port after its last window, and has recorded it by then. With
// the port closed after it, the window was lost; without, windlog never
// finished (it was killed, or crashed) and the window is no count's fault.
QString lastWindowUnrecorded(const QStringList &trace, const QStringList &windows, const QString &errors)
{
    const qsizetype lastWindow = trace.lastIndexOf(windows.last());
    const bool closedAfter = trace.indexOf(QStringLiteral("CLOSECOM"), lastWindow) > lastWindow;
    return (closedAfter ? QStringLiteral("the last window (%1) was counted and the port closed after it, but no "
                                         "record holds it: a window lost")
                        : QStringLiteral("windlog never finished: it ended without closing the port after the "
                                         "library counted the last window (%1), killed or crashed"))
               .arg(windows.last())
        + QStringLiteral("\nwindlog said:\n") + errors;
}

} // namespace

QString recordsAgainstWindows(const QList<QStringList> &records, const QStringList &trace, const QString &errors)
{
    const QStringList windows = trace.filter(QRegularExpression(QStringLiteral("^WINDOW ")));
    if (records.size() + 1 == windows.size() && !records.isEmpty()) {
        const QString withoutLast = recordsAgainstWindows(records, trace.mid(0, trace.lastIndexOf(windows.last())), errors);
        if (withoutLast.isEmpty())
            return lastWindowUnrecorded(trace, windows, errors);
        return QStringLiteral("%1 records of %2 windows made; against all but the last window: %3")
            .arg(records.size()).arg(windows.size()).arg(withoutLast);
    }
    if (records.size() != windows.size())
        return QStringLiteral("%1 records of %2 windows made\nwindlog said:\n%3")
            .arg(records.size()).arg(windows.size()).arg(errors);
    bool afterHeldUp = false;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QStringList &record = records[i];
        if (isHeldUpRecord(record) && toldHeldUp(errors)) {
            QStringList told = errors.split('\n');
            told.removeIf([](const QString &line) { return !toldHeldUp(line); });
            qInfo("window %lld held up and left out (%s): %s", static_cast<long long>(i), qPrintable(told.join("; ")),
                  qPrintable(record.join(',')));
            afterHeldUp = true;
            continue;
        }
        // After a held-up window the rises since its last sample include the
        // stall's, which no count could see: the window's own rises count,
        // give or take the reading carried over the stall. A window whose end
        // was read long after its last sample (a stall between the two) holds
        // the stall's rises in the trace, but in no window of windlog's.
        const int made = windows[i].section(' ', afterHeldUp ? 2 : 3, afterHeldUp ? 2 : 3).toInt();
        const int counted = record.value(3).toInt();
        const bool stretched = isStretchedWindow(windows[i]);
        const bool exact = stretched ? counted <= made : afterHeldUp ? qAbs(counted - made) <= 1 : counted == made;
        afterHeldUp = stretched;
        if (record.value(1) != QLatin1String("ok") || record.value(2) != QLatin1String("1") || !exact)
            return QStringLiteral("window %1 made %2 pulses (%3), ").arg(i).arg(made).arg(windows[i])
                + recordAndErrors(record, errors);
    }
    return {};
}

bool passesPromtool(const QByteArray &metrics)
{
    QProcess promtool;
    promtool.start(QStringLiteral(PROMTOOL), {"check", "metrics"});
    promtool.write(metrics);
    promtool.closeWriteChannel();
    if (!promtool.waitForFinished(10'000) || promtool.exitCode() != 0) {
        qWarning("promtool: %s", promtool.readAll().constData());
        return false;
    }
    return true;
}

double WindlogRun::cpuSeconds() const
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process.processId()));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // After the command's name in parentheses: utime and stime are fields 14 and 15.
    const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / sysconf(_SC_CLK_TCK);
}

qint64 WindlogRun::residentKilobytes() const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QString line = QString::fromLatin1(status.readAll()).split('\n').filter(QRegularExpression("^VmRSS:")).value(0);
    return line.simplified().section(' ', 1, 1).toLongLong();
}
