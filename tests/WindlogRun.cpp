#include "WindlogRun.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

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
    const QByteArray response = socket.readAll();
    return response.mid(response.indexOf("\r\n\r\n") + 4);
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
