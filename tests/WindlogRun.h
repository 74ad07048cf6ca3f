#pragma once

// windlog run as a program by the tests, on the simulated anemometer.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// windlog's stderr without the lines that it tells at every start: the
// calibration it converts by, for a user without the right to real-time
// priority that counting runs without it, and on a machine whose clock isn't
// synchronized (as this one may be), that.
inline QString withoutStartNotices(QString errors)
{
    static const QRegularExpression notice(
        QStringLiteral("^(\033\\[K)?windlog: (counting runs at normal priority|calibration: |the system clock isn't "
                       "synchronized)[^\n]*\n"),
        QRegularExpression::MultilineOption);
    return errors.remove(notice);
}

// One run of windlog, with the simulated library and a trace of its calls.
class WindlogRun
{
public:
    explicit WindlogRun(const QStringList &arguments, const QStringList &environment = {},
                        const QString &libraryDir = QStringLiteral(SIMULATED_PORT_DIR))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Secrets of the tester's own session never reach it unasked.
        env.remove("WINDLOG_MQTT_PASSWORD");
        env.remove("CREDENTIALS_DIRECTORY");
        // Nor does a settings file of the tester's.
        env.remove("WINDLOG_CONFIG");
        env.insert("LD_LIBRARY_PATH", libraryDir);
        env.insert("PORTSIM_TRACE", tracePath());
        for (const QString &setting : environment)
            env.insert(setting.section('=', 0, 0), setting.section('=', 1));
        process.setProcessEnvironment(env);
        process.setProgram(QStringLiteral(WINDLOG_PROGRAM));
        process.setArguments(arguments);
    }

    QString tracePath() const { return dir.filePath("trace"); }
    QString filePath(const QString &name) const { return dir.filePath(name); }

    void start() { process.start(); QVERIFY(process.waitForStarted()); }
    // Runs it for a while, then ends it with a signal; returns how long it
    // took to end.
    qint64 runFor(int milliseconds, int signal = SIGTERM)
    {
        start();
        QTest::qWait(milliseconds);
        return stop(signal);
    }
    qint64 stop(int signal = SIGTERM)
    {
        QElapsedTimer ending;
        ending.start();
        // A process that has ended has no id: kill(0) would signal the tests' own group.
        if (const qint64 pid = process.processId(); pid > 0)
            ::kill(static_cast<pid_t>(pid), signal);
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
        return ending.elapsed();
    }
    // The output, read once it has ended.
    QByteArray output() { return m_output += process.readAllStandardOutput(); }
    // What windlog said on stderr, but for the lines that it tells at every
    // start: only the tests of priorities and calibrations look for them, in
    // rawErrors().
    QString errors() { return withoutStartNotices(rawErrors()); }
    // The same without a window that this busy machine held up: its doing,
    // not windlog's, for the tests of what isn't counting.
    QString errorsButHeldUp()
    {
        static const QRegularExpression heldUp(QStringLiteral("^(\033\\[K)?windlog: counting was held up[^\n]*\n"),
                                               QRegularExpression::MultilineOption);
        return errors().remove(heldUp);
    }
    QString rawErrors() { return m_errors += QString::fromLocal8Bit(process.readAllStandardError()); }
    QStringList trace() const
    {
        QFile file(tracePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                              : QStringList();
    }

    // The CPU time it has used so far, and its resident memory now (kB),
    // from /proc.
    double cpuSeconds() const;
    qint64 residentKilobytes() const;

    QTemporaryDir dir;
    QProcess process;

private:
    QByteArray m_output;
    QString m_errors;
};

// A port on 127.0.0.1 that nothing listens on now.
int freeLoopbackPort();
// The body of an HTTP GET of a path on 127.0.0.1.
QByteArray httpGet(int port, const QByteArray &path);
// The body of an HTTP answer, its chunks joined where it came in chunks.
QByteArray HttpBody(const QByteArray &response);

// Whether Prometheus's promtool finds nothing wrong with a metrics text.
bool passesPromtool(const QByteArray &metrics);

// The CSV records, split into fields, without the header.
QList<QStringList> csvRecords(const QByteArray &text);
QList<QStringList> recordsOfStatus(const QList<QStringList> &records, const QString &status);
// Whether windlog said that it left a held-up window out (a stall of the
// machine, which no test makes but the one that stops windlog on purpose).
inline bool toldHeldUp(const QString &errors)
{
    return errors.contains(QLatin1String("windlog: counting was held up"))
        || errors.contains(QLatin1String("windlog: the driver's count of the line's changes could not be read"));
}

// What windlog said, without the lines that tell of a held-up window (on a
// terminal, after the status line that they clear).
inline QString withoutToldHeldUp(QString errors)
{
    static const QRegularExpression told(
        QStringLiteral("(\033\\[K)?windlog: (counting was held up|the driver's count of the line's changes "
                       "could not be read)[^\n]*\n"));
    return errors.remove(told);
}

// A record whose one window was held up: nothing measured, so no second, no
// pulse and no speed (`ok,0,0,,...`), which is not a calm.
bool isHeldUpRecord(const QStringList &record);

// Whether a WINDOW line of the simulator's trace is far longer than a
// counting window: a stall after the window's last sample and before its end
// was read, whose rises the trace gives to the window but no count saw.
bool isStretchedWindow(const QString &windowLine);

// A record's whole line and what windlog said, for a failure's message.
QString recordAndErrors(const QStringList &record, const QString &errors);

// The records of one window each held against the windows that the simulated
// line made (the trace's WINDOW lines, in order): nothing when every record
// that measured its second holds exactly the rises made in that window, and
// every other one is a held-up window that windlog told of; else what
// differs, with the record's line and windlog's stderr. A measured second of
// the wrong count (a calm where pulses came) always fails. A last window
// without its record is told apart: lost (the port closed after it) or
// never finished by a windlog that was killed or crashed.
QString recordsAgainstWindows(const QList<QStringList> &records, const QStringList &trace, const QString &errors);

inline const QByteArray header = "time,status,seconds,pulses,mean,gust,lull,mean2,mean10,beaufort,"
                                 "sigma,ti,gustFactor,min,max,availability,flags";
