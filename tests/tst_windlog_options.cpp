// windlog's settings: every option on the command line and in a settings
// file, its defaults and the values it refuses.
#include "AlarmRooms.h"
#include "ArchiveRecorder.h"
#include "Console.h"
#include "DatabaseRoom.h"
#include "MqttRoom.h"
#include "RecordFileOutput.h"
#include "QualityRoom.h"
#include "RecorderRoom.h"
#include "SettingsHelp.h"
#include "Uploaders.h"
#include "WebOutput.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// The rooms as windlog lists them, but for those without options.
const std::vector<const Room *> &rooms()
{
    static const std::vector<const Room *> list{&RecorderRoom, &QualityRoom, &AlarmBoardRoom, &RecordFileRoom,
                                                &ArchiveRoom,  &MqttRoom,    &AlarmCommandRoom, &WebRoom,
                                                &UploadsRoom,  &DatabaseRoom};
    return list;
}

std::vector<OptionGroup> optionGroups()
{
    std::vector<OptionGroup> groups;
    for (const Room *room : rooms())
        groups.push_back(room->options());
    return groups;
}

// What the settings come to in each room, or the first usage error.
struct Reading
{
    SettingsReading::Action action = SettingsReading::Action::Record;
    QString error;
    RecordingSettings recording;
    RecordFileSettings recordFile;
    ArchiveSettings archive;
    QualityBounds quality;
    std::vector<AlarmRule> alarms;
    QString alarmCommand;
    bool alarmCommandAtStart = false;
    std::optional<MqttSettings> mqtt;
    std::optional<HttpSettings> http;
    UploadsSettings uploads;
    std::optional<DatabaseOptions> database;
};

// Each room's settings as its own reading gives them; the checks across
// rooms as windlog's list makes them (the networks' secrets aside: that room
// is read by its settings alone).
void readRooms(const Settings &settings, Reading &reading)
{
    Console console;
    Station station{console};
    for (const Room *room : rooms()) {
        if (room == &UploadsRoom)
            continue;
        const RoomReading read = room->read(settings, station);
        if (reading.error.isEmpty())
            reading.error = read.usageError;
    }
    for (const QString &error : {ReadRecordingSettings(settings, reading.recording),
                                 ReadRecordFileSettings(settings, reading.recordFile),
                                 ReadArchiveSettings(settings, reading.archive), ReadQualityBounds(settings, reading.quality),
                                 ReadAlarmRules(settings, reading.alarms),
                                 ReadMqttSettings(settings, station, reading.mqtt), ReadHttpSettings(settings, reading.http),
                                 ReadUploadsSettings(settings, reading.uploads),
                                 ReadDatabaseOptions(settings, reading.database), UnusedSettings(settings, station)}) {
        if (reading.error.isEmpty())
            reading.error = error;
    }
    reading.alarmCommand = settings.value(QStringLiteral("alarm-command"));
    reading.alarmCommandAtStart = settings.isSet(QStringLiteral("alarm-command-at-start"));
}

// A command line read as windlog reads it, with `file` as the default
// settings file.
Reading read(const QStringList &arguments, const QString &file = {})
{
    Reading reading;
    const SettingsReading settings = ReadSettings(optionGroups(), QStringList{"windlog"} + arguments, file);
    reading.action = settings.action;
    reading.error = settings.error;
    if (settings.action == SettingsReading::Action::Record)
        readRooms(settings.settings, reading);
    if (!reading.error.isEmpty())
        reading.action = SettingsReading::Action::UsageError;
    return reading;
}

// A recording command line's settings; none for a usage error, whose text must
// hold `errorPart` (the column holds the settings or a part of the error).
std::optional<Reading> recordingOptions(const QStringList &arguments, const QString &errorPart)
{
    const Reading parsed = read(arguments);
    if (parsed.action == SettingsReading::Action::UsageError) {
        QTest::qVerify(parsed.error.contains(errorPart), "the error", qPrintable(parsed.error), __FILE__, __LINE__);
        return std::nullopt;
    }
    if (!QTest::qCompare(int(parsed.action), int(SettingsReading::Action::Record), "action", "Record", __FILE__, __LINE__))
        return std::nullopt;
    return parsed;
}

// The port chosen: 0 (COM2, else COM1), 1 or 2, or 1 and the device.
QString portText(const PortChoice &port)
{
    return port.device.isEmpty() ? QString::number(port.number) : QStringLiteral("%1=%2").arg(port.number).arg(port.device);
}

// Everything a reading came to, to compare two of them.
QString described(const Reading &r)
{
    const RecorderSettings &o = r.recording.recorder;
    QStringList parts{QString::number(int(r.action)), r.error, QString::number(o.everySeconds), portText(r.recording.port),
                      o.calibration.description(), r.recording.calibrationTable, QString::number(o.maxSpeed),
                      o.stillWarningSeconds ? QString::number(*o.stillWarningSeconds) : QStringLiteral("off"),
                      r.recording.station, r.recordFile.path, QString::number(int(r.recordFile.format)), r.archive.path,
                      r.archive.keepDays ? QString::number(*r.archive.keepDays) : QStringLiteral("all"), r.alarmCommand,
                      r.alarmCommandAtStart ? QStringLiteral("at start") : QString()};
    const QualityBounds &q = r.quality;
    for (const double bound : {q.meanMax, q.sigmaMax, q.stepMax, q.stuckHours, q.stuckChange, q.seizedHours, q.seizedSpeed,
                               q.availabilityMin})
        parts << QString::number(bound);
    for (const AlarmRule &rule : r.alarms)
        parts << rule.name << QString::number(rule.threshold);
    if (r.mqtt)
        parts << r.mqtt->host << r.mqtt->user << r.mqtt->caFile << r.mqtt->passwordFile << r.mqtt->discoveryPrefix.value_or("none");
    if (r.http)
        parts << r.http->address.toString() << QString::number(r.http->port);
    for (const UploadSettings &upload : r.uploads.networks)
        parts << upload.station << upload.secretFile << QString::number(upload.position ? upload.position->first : 0);
    parts << QString::number(r.uploads.dryRun);
    return parts.join('|');
}

// A command line's options as a settings file's lines, each in its room's
// section or all before any.
QString asSettingsFile(const QStringList &arguments, bool inSections)
{
    std::map<QString, QString> sectionOf;
    for (const OptionGroup &group : optionGroups()) {
        for (const Option &option : group.options)
            sectionOf[option.name] = group.section;
    }
    std::map<QString, QStringList> lines;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString name = arguments[i].mid(2);
        const bool isSwitch = i + 1 == arguments.size() || arguments[i + 1].startsWith("--");
        lines[inSections ? sectionOf[name] : QString()] << QStringLiteral("%1 = %2").arg(name, isSwitch ? "true" : arguments[++i]);
    }
    QString text = "# written by the test\n";
    for (const auto &[section, sectionLines] : lines)
        text += (section.isEmpty() ? QString() : QStringLiteral("\n[%1]\n").arg(section)) + sectionLines.join('\n') + '\n';
    return text;
}

QString writeFile(const QTemporaryDir &dir, const QString &text)
{
    const QString path = dir.filePath("windlog.conf");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) != text.toUtf8().size())
        qFatal("can't write %s", qPrintable(path));
    return path;
}

} // namespace

class WindlogOptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void calibration_data();
    void calibration();
    void archive_data();
    void archive();
    void webPage_data();
    void webPage();
    void alarms_data();
    void alarms();
    void uploads_data();
    void uploads();
    void database_data();
    void database();
    void settingsFile_data();
    void settingsFile();
    void helpAtTheTerminalsWidth_data();
    void helpAtTheTerminalsWidth();
    void commandLineOverFile();
    void fileErrors_data();
    void fileErrors();
    void shippedSettingsFile();
};

void WindlogOptionsTest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("settings"); // every/format/port/factor/output, or a part of the error

    using A = SettingsReading::Action;
    QTest::newRow("defaults") << QStringList{} << int(A::Record) << "60/0/0/0.5/";
    QTest::newRow("all set") << QStringList{"--every", "1", "--format", "jsonl", "--port", "COM1", "--factor",
                                            "0.765", "--output", "wind.jsonl"}
                             << int(A::Record) << "1/1/1/0.765/wind.jsonl";
    QTest::newRow("with =") << QStringList{"--every=300", "--port=COM2"} << int(A::Record) << "300/0/2/0.5/";
    QTest::newRow("help") << QStringList{"--help"} << int(A::Help) << "";
    QTest::newRow("version") << QStringList{"--version"} << int(A::Version) << "";
    QTest::newRow("unknown option") << QStringList{"--speed"} << int(A::UsageError) << "speed";
    QTest::newRow("a device") << QStringList{"--port", "/dev/ttyUSB0"} << int(A::Record) << "60/0/1=/dev/ttyUSB0/0.5/";
    QTest::newRow("a device by its lasting name")
        << QStringList{"--port", "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0"} << int(A::Record)
        << "60/0/1=/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0/0.5/";
    QTest::newRow("a device's relative path") << QStringList{"--port", "ttyUSB0"} << int(A::UsageError)
                                              << "--port takes COM1, COM2 or a device such as /dev/ttyUSB0";
    QTest::newRow("-o as in plot") << QStringList{"-o", "wind.csv"} << int(A::Record) << "60/0/0/0.5/wind.csv";
    QTest::newRow("a misspelt option") << QStringList{"--evry", "10"} << int(A::UsageError)
                                       << "unknown option '--evry'; did you mean '--every'?";
    QTest::newRow("an option begun") << QStringList{"--calib", "1"} << int(A::UsageError)
                                     << "unknown option '--calib'; did you mean '--calibration'?";
    QTest::newRow("nothing near") << QStringList{"--zzzzzz"} << int(A::UsageError) << "unknown option '--zzzzzz'";
    QTest::newRow("a station's name in other letters") << QStringList{"--station", "zahrada-č", "--http", "127.0.0.1:1"}
                                                       << int(A::UsageError) << "ASCII letters";
    QTest::newRow("an argument") << QStringList{"wind.csv"} << int(A::UsageError) << "wind.csv";
    QTest::newRow("every 0") << QStringList{"--every", "0"} << int(A::UsageError) << "--every";
    QTest::newRow("every not whole") << QStringList{"--every", "1.5"} << int(A::UsageError) << "--every";
    QTest::newRow("every too long") << QStringList{"--every", "86401"} << int(A::UsageError) << "--every";
    QTest::newRow("every missing value") << QStringList{"--every"} << int(A::UsageError) << "every";
    QTest::newRow("factor 0") << QStringList{"--factor", "0"} << int(A::UsageError) << "--factor";
    QTest::newRow("factor negative") << QStringList{"--factor", "-0.5"} << int(A::UsageError) << "--factor";
    QTest::newRow("factor infinite") << QStringList{"--factor", "inf"} << int(A::UsageError) << "--factor";
    QTest::newRow("factor not a number") << QStringList{"--factor", "nan"} << int(A::UsageError) << "--factor";
    QTest::newRow("factor with comma") << QStringList{"--factor", "0,5"} << int(A::UsageError) << "--factor";
    QTest::newRow("factor making calms") << QStringList{"--factor", "1e-320"} << int(A::UsageError) << "every window would be a calm";
    QTest::newRow("factor making no wind") << QStringList{"--factor", "1e308"} << int(A::UsageError) << "every window would be implausible";
    QTest::newRow("format") << QStringList{"--format", "json"} << int(A::UsageError) << "--format";
    QTest::newRow("port") << QStringList{"--port", "COM3"} << int(A::UsageError) << "--port";
    QTest::newRow("port lower case") << QStringList{"--port", "com1"} << int(A::UsageError) << "--port";
    QTest::newRow("output empty") << QStringList{"--output", ""} << int(A::UsageError) << "--output";
    // The usage error goes to a service's journal: never a URL's user-info.
    QTest::newRow("a malformed URL with a password") << QStringList{"--mqtt", "mqtt://station:s3cr%t@broker:18x3"}
                                                     << int(A::UsageError) << "not 'mqtt://***@broker:18x3'";
    QTest::newRow("a URL with a path and a user") << QStringList{"--mqtt", "mqtt://station@broker/wind"}
                                                      << int(A::UsageError) << "but 'mqtt://***@broker/wind' has one";
}

void WindlogOptionsTest::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, settings);
    const Reading parsed = read(arguments);
    QCOMPARE(int(parsed.action), action);
    if (parsed.action == SettingsReading::Action::UsageError) {
        QVERIFY2(parsed.error.contains(settings), qPrintable(parsed.error));
    } else if (parsed.action == SettingsReading::Action::Record) {
        const RecorderSettings &r = parsed.recording.recorder;
        QCOMPARE(QStringLiteral("%1/%2/%3/%4/%5")
                     .arg(r.everySeconds)
                     .arg(int(parsed.recordFile.format))
                     .arg(portText(parsed.recording.port))
                     .arg(r.calibration.slope())
                     .arg(parsed.recordFile.path),
                 settings);
    }
}

// How pulses become wind, and the checks on the sensor: the calibration's
// key (or the table's file), the highest plausible speed, the still warning;
// or a part of the error.
void WindlogOptionsTest::calibration_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("settings");

    QTest::newRow("defaults") << QStringList{} << "0.5,0/75/86400";
    QTest::newRow("factor is a line through zero") << QStringList{"--factor", "1.006"} << "1.006,0/75/86400";
    QTest::newRow("line with offset") << QStringList{"--calibration", "0.765,0.35"} << "0.765,0.35/75/86400";
    QTest::newRow("line without offset") << QStringList{"--calibration", "0.8"} << "0.8,0/75/86400";
    QTest::newRow("negative offset, one pulse still wind")
        << QStringList{"--calibration", "0.699,-0.24"} << "0.699,-0.24/75/86400";
    QTest::newRow("preset") << QStringList{"--sensor", "met-one-014a"} << "0.8,0.447/75/86400";
    QTest::newRow("table") << QStringList{"--calibration-table", "cups.txt"} << "cups.txt/75/86400";
    QTest::newRow("max speed in km/h") << QStringList{"--max-speed", "180km/h"} << "0.5,0/50/86400";
    QTest::newRow("still warning in hours") << QStringList{"--still-warning", "6h"} << "0.5,0/75/21600";
    QTest::newRow("still warning off") << QStringList{"--still-warning", "off"} << "0.5,0/75/off";

    QTest::newRow("two calibrations") << QStringList{"--factor", "0.5", "--sensor", "plain"} << "--factor and --sensor";
    QTest::newRow("table and line") << QStringList{"--calibration", "1", "--calibration-table", "t"}
                                    << "--calibration and --calibration-table";
    QTest::newRow("slope 0") << QStringList{"--calibration", "0,1"} << "slope must be above 0";
    QTest::newRow("offset eats one pulse") << QStringList{"--calibration", "0.5,-0.5"} << "offset must be above -0.5";
    QTest::newRow("three numbers") << QStringList{"--calibration", "1,2,3"} << "SLOPE[,OFFSET]";
    QTest::newRow("not a number") << QStringList{"--calibration", "0.765,x"} << "SLOPE[,OFFSET]";
    QTest::newRow("infinite slope") << QStringList{"--calibration", "inf"} << "SLOPE[,OFFSET]";
    QTest::newRow("slope making calms") << QStringList{"--calibration", "1e-6"} << "every window would be a calm";
    QTest::newRow("offset making no wind") << QStringList{"--calibration", "0.5,200"} << "every window would be implausible";
    QTest::newRow("unknown sensor") << QStringList{"--sensor", "davis"} << "no anemometer 'davis'";
    QTest::newRow("table without file") << QStringList{"--calibration-table", ""} << "takes a file name";
    QTest::newRow("max speed 0") << QStringList{"--max-speed", "0"} << "--max-speed";
    QTest::newRow("max speed in Beaufort") << QStringList{"--max-speed", "12bft"} << "--max-speed";
    QTest::newRow("still warning 0") << QStringList{"--still-warning", "0"} << "--still-warning";
    QTest::newRow("still warning in days") << QStringList{"--still-warning", "2d"} << "--still-warning";
}

void WindlogOptionsTest::calibration()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, settings);
    const std::optional<Reading> options = recordingOptions(arguments, settings);
    if (!options)
        return;
    const RecorderSettings &o = options->recording.recorder;
    const QString calibration = options->recording.calibrationTable.isEmpty()
        ? QStringLiteral("%1,%2").arg(o.calibration.slope()).arg(o.calibration.offset())
        : options->recording.calibrationTable;
    const QString still = o.stillWarningSeconds ? QString::number(*o.stillWarningSeconds) : QStringLiteral("off");
    QCOMPARE(QStringLiteral("%1/%2/%3").arg(calibration).arg(o.maxSpeed).arg(still), settings);
}

// The days must be from 1 to 36600; the rows try 0, 36601 and a fraction, and also a limit given
// without an archive.
void WindlogOptionsTest::archive_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("settings"); // archive/days kept, or a part of the error
    QTest::newRow("archive") << QStringList{"--archive", "wind.db"} << "wind.db/all";
    QTest::newRow("archive kept a year") << QStringList{"--archive", "wind.db", "--archive-keep", "365"} << "wind.db/365";
    // The full beginning of the message is expected, as "--archive" alone would also be found in a
    // message about --archive-keep.
    QTest::newRow("archive empty") << QStringList{"--archive", ""} << "--archive takes a file name";
    QTest::newRow("keep without archive") << QStringList{"--archive-keep", "30"} << "--archive-keep goes with --archive";
    QTest::newRow("keep 0") << QStringList{"--archive", "w.db", "--archive-keep", "0"} << "from 1 to 36600";
    QTest::newRow("keep not whole") << QStringList{"--archive", "w.db", "--archive-keep", "1.5"} << "from 1 to 36600";
    QTest::newRow("keep too long") << QStringList{"--archive", "w.db", "--archive-keep", "36601"} << "from 1 to 36600";
}

void WindlogOptionsTest::archive()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, settings);
    const std::optional<Reading> options = recordingOptions(arguments, settings);
    if (!options)
        return;
    const ArchiveSettings &o = options->archive;
    QCOMPARE(o.path + '/' + (o.keepDays ? QString::number(*o.keepDays) : QStringLiteral("all")), settings);
}

void WindlogOptionsTest::webPage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("listen"); // address and port, or a part of the error

    QTest::newRow("a port: every interface") << QStringList{"--http", "8080"} << "any/8080";
    QTest::newRow("a free port") << QStringList{"--http", "0"} << "any/0";
    QTest::newRow("this machine alone") << QStringList{"--http", "127.0.0.1:8080"} << "127.0.0.1/8080";
    QTest::newRow("IPv6") << QStringList{"--http", "[::1]:8080"} << "::1/8080";
    QTest::newRow("with a station") << QStringList{"--http", "8080", "--station", "slipway"} << "any/8080";
    QTest::newRow("a name is no address") << QStringList{"--http", "localhost:8080"} << "--http takes";
    QTest::newRow("IPv6 without brackets") << QStringList{"--http", "::1:8080"} << "--http takes";
    QTest::newRow("no port") << QStringList{"--http", "127.0.0.1"} << "--http takes";
    QTest::newRow("a port too high") << QStringList{"--http", "65536"} << "--http takes";
    QTest::newRow("a station for nothing") << QStringList{"--station", "slipway"} << "--station goes with --mqtt, --http or --database";
}

void WindlogOptionsTest::webPage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, listen);
    const std::optional<Reading> options = recordingOptions(arguments, listen);
    if (!options)
        return;
    QVERIFY(options->http);
    const HttpSettings &http = *options->http;
    QCOMPARE(QStringLiteral("%1/%2").arg(http.address.isNull() ? QStringLiteral("any") : http.address.toString()).arg(http.port),
             listen);
    if (arguments.contains("--station"))
        QCOMPARE(options->recording.station, "slipway");
}

void WindlogOptionsTest::database_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("outcome"); // URL/user/batch/days, or a part of the error
    const QString url = QStringLiteral("http://db:8086/write?db=wind");
    QTest::newRow("InfluxDB with a user") << QStringList{"--database", url, "--database-user", "w", "--database-secret-file", "/etc/pw"}
                                          << "http://db:8086/write?db=wind&precision=s/w/5000/30";
    QTest::newRow("batches and days") << QStringList{"--database", url, "--database-batch", "100", "--database-backfill-days", "365"}
                                      << "http://db:8086/write?db=wind&precision=s//100/365";
    QTest::newRow("a user without a password") << QStringList{"--database", url, "--database-user", "w"}
                                               << "--database-user needs a password";
    QTest::newRow("an option without the database") << QStringList{"--database-batch", "100"}
                                                    << "--database-batch goes with --database";
    QTest::newRow("no batch") << QStringList{"--database", url, "--database-batch", "0"}
                              << "--database-batch takes a whole number of records from 1 to 100000, not '0'";
    QTest::newRow("days as a word") << QStringList{"--database", url, "--database-backfill-days", "week"}
                                    << "--database-backfill-days takes a whole number of days";
    QTest::newRow("a password in the URL") << QStringList{"--database", "http://w:pw@db:8086/write?db=wind"}
                                           << "the user and password never go in the URL";
    QTest::newRow("with a station") << QStringList{"--database", url, "--station", "slipway"}
                                    << "http://db:8086/write?db=wind&precision=s//5000/30";
}

void WindlogOptionsTest::database()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, outcome);
    const std::optional<Reading> options = recordingOptions(arguments, outcome);
    if (!options)
        return;
    QVERIFY(options->database);
    const DatabaseSettings &database = options->database->output;
    QCOMPARE(QStringLiteral("%1/%2/%3/%4").arg(QString::fromUtf8(database.target.url), database.target.user)
                 .arg(database.batchRecords).arg(database.backfillDays),
             outcome);
}

void WindlogOptionsTest::alarms_data()
{
    QTest::addColumn<QStringList>("arguments");
    // name/measure/threshold/clear/after/hold/failsafe of each alarm, or a part of the error
    QTest::addColumn<QString>("alarms");

    QTest::newRow("the least") << QStringList{"--alarm", "crane:speed>=15"} << "crane/speed/15/15/0/0/0";
    QTest::newRow("all of it") << QStringList{"--alarm", "awning:gust>=10,clear=7,after=2,hold=600,failsafe"}
                               << "awning/gust/10/7/2/600/1";
    QTest::newRow("units") << QStringList{"--alarm", "a:mean2>=36km/h,clear=10kn", "--alarm", "b:mean10>=6bft,clear=20mph"}
                           << "a/mean2/10/5.144/0/0/0 b/mean10/10.8/8.941/0/0/0";
    QTest::newRow("with a command") << QStringList{"--alarm", "a:speed>=1", "--alarm-command", "/usr/local/bin/awning"}
                                    << "a/speed/1/1/0/0/0";
    QTest::newRow("still, in hours and minutes") << QStringList{"--alarm", "cups:still>=6h,clear=30min"}
                                                 << "cups/still/2.16e+04/1800/0/0/0";
    QTest::newRow("still, bare seconds") << QStringList{"--alarm", "cups:still>=90"} << "cups/still/90/90/0/0/0";
    QTest::newRow("still takes no speed") << QStringList{"--alarm", "cups:still>=10m/s"} << "\"10m/s\" is no time";
    QTest::newRow("still takes no days") << QStringList{"--alarm", "cups:still>=2d"} << "\"2d\" is no time";
    QTest::newRow("a name with a space") << QStringList{"--alarm", "my awning:gust>=10"} << "expected NAME:MEASURE>=VALUE";
    QTest::newRow("a name with a slash") << QStringList{"--alarm", "a/b:gust>=10"} << "expected NAME:MEASURE>=VALUE";
    // The name is the command's first argument: never one it would read as an option.
    QTest::newRow("a name like an option") << QStringList{"--alarm", "--rf:gust>=10"} << "starts with a letter or digit";
    QTest::newRow("a name that is a dash") << QStringList{"--alarm", "-:gust>=10"} << "starts with a letter or digit";
    QTest::newRow("no threshold") << QStringList{"--alarm", "a:gust"} << "expected NAME:MEASURE>=VALUE";
    QTest::newRow("another measure") << QStringList{"--alarm", "a:lull>=3"} << "no measure \"lull\"";
    QTest::newRow("a speed that isn't one") << QStringList{"--alarm", "a:gust>=fast"} << "\"fast\" is no speed";
    QTest::newRow("a unit that isn't one") << QStringList{"--alarm", "a:gust>=10m/h"} << "\"10m/h\" is no speed";
    QTest::newRow("Beaufort 13") << QStringList{"--alarm", "a:gust>=13bft"} << "\"13bft\" is no speed";
    QTest::newRow("a negative speed") << QStringList{"--alarm", "a:gust>=-1"} << "is no speed";
    QTest::newRow("hold not whole") << QStringList{"--alarm", "a:gust>=10,hold=1.5"} << "hold takes whole seconds";
    QTest::newRow("an unknown setting") << QStringList{"--alarm", "a:gust>=10,delay=3"} << "\"delay=3\" is none of";
    QTest::newRow("clear above the threshold") << QStringList{"--alarm", "a:gust>=10,clear=12"} << "must not be above";
    QTest::newRow("the same name twice") << QStringList{"--alarm", "a:gust>=10", "--alarm", "a:speed>=12"}
                                         << "alarm a is given twice";
    QStringList seventeen;
    for (int i = 0; i < 17; ++i)
        seventeen << "--alarm" << QStringLiteral("a%1:gust>=10").arg(i);
    QTest::newRow("17 alarms") << seventeen << "16 times at most";
    QTest::newRow("a command without an alarm") << QStringList{"--alarm-command", "/bin/true"}
                                                << "--alarm-command goes with --alarm";
    QTest::newRow("at start without a command") << QStringList{"--alarm", "a:speed>=1", "--alarm-command-at-start"}
                                                << "--alarm-command-at-start goes with --alarm-command";
}

void WindlogOptionsTest::alarms()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, alarms);
    const std::optional<Reading> options = recordingOptions(arguments, alarms);
    if (!options)
        return;
    QStringList rules;
    for (const AlarmRule &rule : options->alarms) {
        rules << QStringLiteral("%1/%2/%3/%4/%5/%6/%7")
                     .arg(rule.name, QLatin1StringView(AlarmMeasureName(rule.measure)))
                     .arg(rule.threshold, 0, 'g', 4)
                     .arg(rule.clear, 0, 'g', 4)
                     .arg(rule.afterSeconds)
                     .arg(rule.holdSeconds)
                     .arg(int(rule.failsafe));
    }
    QCOMPARE(rules.join(' '), alarms);
    QCOMPARE(options->alarmCommand, arguments.contains("--alarm-command") ? arguments.last() : QString());
}

// Each network has an option for the station's id and one for a file with its key or password,
// which is refused unless that network is given too.
void WindlogOptionsTest::uploads_data()
{
    QTest::addColumn<QStringList>("arguments");
    // option/station/secret file of each network, then "dry" for a dry run; or a part of the error
    QTest::addColumn<QString>("uploads");

    QTest::newRow("none") << QStringList{} << "";
    // The arguments name the networks in another order than the result lists them, so the order
    // can't come from the command line. In "slipway//etc/wg" the first slash is the separator and
    // the second begins the path.
    QTest::newRow("all four, in the networks' order")
        << QStringList{"--wunderground", "IPRAGUE12", "--wow", "123456", "--windy", "f0a1", "--windguru", "slipway",
                       "--windguru-password-file", "/etc/wg", "--wunderground-key-file", "/etc/wu"}
        << "windguru/slipway//etc/wg windy/f0a1/ wow/123456/ wunderground/IPRAGUE12//etc/wu";
    // Nothing after the second slash means that no secret file was given.
    QTest::newRow("a dry run") << QStringList{"--windy", "f0a1", "--upload-dry-run"} << "windy/f0a1/ dry";
    QTest::newRow("an id with punctuation") << QStringList{"--windguru", "kite.spot-1"} << "windguru/kite.spot-1/";
    QTest::newRow("an empty id") << QStringList{"--windy", ""} << "--windy takes the station's id";
    QTest::newRow("an id with a space") << QStringList{"--wow", "12 34"} << "--wow takes the station's id";
    // One character over the limit of 64.
    QTest::newRow("an id of 65 characters") << QStringList{"--windguru", QString(65, 'a')} << "at most 64";
    QTest::newRow("a key file without its network") << QStringList{"--wow-key-file", "/etc/k"}
                                                    << "--wow-key-file goes with --wow";
    // Another network being set up is not enough: the password file must belong to one that is.
    QTest::newRow("a password file of another network")
        << QStringList{"--windy", "f0a1", "--windguru-password-file", "/etc/wg"}
        << "--windguru-password-file goes with --windguru";
    QTest::newRow("an empty key file") << QStringList{"--wunderground", "I1", "--wunderground-key-file", ""}
                                       << "--wunderground-key-file takes a file name";
    QTest::newRow("a dry run of nothing") << QStringList{"--upload-dry-run"} << "--upload-dry-run goes with";
}

void WindlogOptionsTest::uploads()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, uploads);
    const std::optional<Reading> options = recordingOptions(arguments, uploads);
    if (!options)
        return;
    QStringList networks;
    for (const UploadSettings &upload : options->uploads.networks) {
        networks << QStringLiteral("%1/%2/%3")
                        .arg(QLatin1String(upload.network->option), upload.station, upload.secretFile);
    }
    if (options->uploads.dryRun)
        networks << QStringLiteral("dry");
    QCOMPARE(networks.join(' '), uploads);
}

// Command lines that between them give every option.
const std::vector<std::pair<const char *, QStringList>> &everyOption()
{
    static const std::vector<std::pair<const char *, QStringList>> rows{
        {"recording", {"--every", "10", "--port", "COM1", "--calibration", "0.765,0.35", "--max-speed", "40",
                       "--still-warning", "6h"}},
        {"a factor", {"--factor", "1.006", "--format", "jsonl", "--output", "/var/lib/windlog/wind.jsonl"}},
        {"a sensor", {"--sensor", "met-one-014a", "--archive", "w.db", "--archive-keep", "30"}},
        {"a table", {"--calibration-table", "cups.txt"}},
        {"quality bounds", {"--flag-mean-max", "60", "--flag-sigma-max", "4", "--flag-step", "7.5", "--flag-stuck-hours",
                            "2.5", "--flag-stuck-change", "0.2", "--flag-seized-hours", "12", "--flag-seized-speed", "0.05",
                            "--flag-availability", "80"}},
        {"the broker and the page", {"--mqtt", "mqtts://station@broker.lan:8883", "--mqtt-cafile", "/etc/ca.pem",
                                     "--mqtt-password-file", "/etc/mqtt", "--ha-discovery", "ha", "--http",
                                     "127.0.0.1:8080", "--station", "slipway", "--turbines", "/srv/turbines"}},
        {"alarms", {"--alarm", "a:gust>=10,clear=7", "--alarm", "b:mean10>=6bft", "--alarm-command", "/usr/local/bin/awning",
                    "--alarm-command-at-start"}},
        {"networks", {"--windguru", "slipway", "--windguru-password-file", "/etc/wg", "--windy", "f0a1",
                      "--windy-password-file", "/etc/wy", "--wow", "123456", "--wow-key-file", "/etc/wow", "--wunderground",
                      "I1", "--wunderground-key-file", "/etc/wu", "--cwop", "CW1234", "--cwop-passcode-file", "/etc/cw",
                      "--cwop-position", "50.07,14.43", "--upload-dry-run"}},
        {"a database", {"--database", "http://db:8086/write?db=wind", "--database-user", "w", "--database-secret-file",
                        "/etc/db", "--database-cafile", "/etc/ca.pem", "--database-batch", "100",
                        "--database-backfill-days", "7"}},
        {"a usage error", {"--every", "0"}},
    };
    return rows;
}

// Each command line, given as a settings file instead (flat, and in the
// rooms' sections), reads the same.
void WindlogOptionsTest::settingsFile_data()
{
    QTest::addColumn<QStringList>("arguments");
    QStringList given;
    for (const auto &[name, arguments] : everyOption()) {
        QTest::newRow(name) << arguments;
        given += arguments;
    }
    for (const OptionGroup &group : optionGroups()) {
        for (const Option &option : group.options)
            QVERIFY2(given.contains("--" + option.name), qPrintable(option.name + " is in no row"));
    }
}

void WindlogOptionsTest::settingsFile()
{
    QFETCH(QStringList, arguments);
    const QString expected = described(read(arguments));
    QTemporaryDir dir;
    for (const bool inSections : {false, true}) {
        const QString file = writeFile(dir, asSettingsFile(arguments, inSections));
        Reading fromFile = read({"--config", file});
        // An error from the file says where it stands.
        if (fromFile.error.startsWith(file + ":"))
            fromFile.error.remove(0, fromFile.error.indexOf(": ") + 2);
        QCOMPARE(described(fromFile), expected);
    }
}

// The command line's options win over the file's; a repeated one's values
// replace the file's.
void WindlogOptionsTest::commandLineOverFile()
{
    QTemporaryDir dir;
    const QString file = writeFile(dir, "every = 10\noutput = /var/lib/windlog/wind.csv\n[alarms]\nalarm = a:gust>=10\n"
                                        "alarm = b:gust>=12\n");
    const Reading both = read({"--every", "20", "--alarm", "c:speed>=5"}, file);
    QCOMPARE(both.error, QString());
    QCOMPARE(both.recording.recorder.everySeconds, 20);
    QCOMPARE(both.recordFile.path, "/var/lib/windlog/wind.csv");
    QCOMPARE(both.alarms.size(), 1u);
    QCOMPARE(both.alarms[0].name, "c");
    const SettingsReading settings = ReadSettings(optionGroups(), {"windlog", "--every", "20"}, file);
    QCOMPARE(settings.file, file);
    QCOMPARE(settings.notes, QStringList{file + ":1: every is given on the command line as well, which counts"});
    // An option that may go without its value, written as a switch.
    for (const auto &[line, prefix] : {std::pair{"ha-discovery = true", "homeassistant"}, std::pair{"ha-discovery =", "homeassistant"},
                                       std::pair{"ha-discovery = ha/wind", "ha/wind"}, std::pair{"ha-discovery = off", "none"}}) {
        const Reading discovery = read({"--config", writeFile(dir, QStringLiteral("mqtt = mqtt://broker\n%1\n").arg(line))});
        QVERIFY2(discovery.mqtt, qPrintable(discovery.error));
        QCOMPARE(discovery.mqtt->discoveryPrefix.value_or("none"), QString(prefix));
    }
    // --config names the file, where the default is read only when it exists.
    QCOMPARE(read({"--config", dir.filePath("missing.conf")}).error.contains("can't read the settings file"), true);
    QCOMPARE(read({}, dir.filePath("missing.conf")).error, QString());
}

void WindlogOptionsTest::fileErrors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error"); // after "FILE:"

    QTest::newRow("an unknown key") << "# wind\n\nspeed = 3\n" << "3: there is no setting 'speed'";
    QTest::newRow("a misspelt key") << "evry = 10\n" << "1: there is no setting 'evry'; did you mean 'every'?";
    QTest::newRow("a key of another room") << "[mqtt]\nmqtt = mqtt://b\nevery = 5\n" << "3: every belongs in [recording], not in [mqtt]";
    QTest::newRow("an unknown section") << "[broker]\nmqtt = mqtt://b\n" << "1: there is no section [broker]";
    QTest::newRow("no value") << "every 10\n" << "1: expected 'name = value', not 'every 10'";
    QTest::newRow("set twice") << "every = 10\n[recording]\nevery = 20\n" << "3: every is set twice (first at";
    QTest::newRow("a switch's word") << "windy = f0a1\nupload-dry-run = maybe\n" << "2: upload-dry-run takes true or false";
    QTest::newRow("a wrong value") << "\nevery = 1.5\n" << "2: --every takes a whole number";
    QTest::newRow("the second alarm wrong") << "alarm = a:gust>=10\nalarm = b:gust\n" << "2: alarm \"b:gust\": expected";
    QTest::newRow("an alarm twice") << "alarm = a:gust>=10\n; again\nalarm = a:gust>=12\n" << "3: alarm a is given twice";
    QTest::newRow("across rooms") << "alarm-command = /bin/true\n" << "1: --alarm-command goes with --alarm";
    QTest::newRow("the command line's own") << "config = other.conf\n" << "1: there is no setting 'config'";
    QTest::newRow("a secret") << "mqtt = mqtt://b\nmqtt-password = s3cret\n" << "2: there is no setting 'mqtt-password'";
}

void WindlogOptionsTest::fileErrors()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString file = writeFile(dir, text);
    const Reading reading = read({"--config", file});
    QVERIFY2(reading.error.startsWith(file + ":" + error), qPrintable(reading.error));
    // Nothing of a line is told past the first 80 characters.
    QVERIFY(read({"--config", writeFile(dir, QString(500, 'x') + " = 1\n")}).error.size() < file.size() + 120);
}

// The service's settings file as the package ships it reads, and so does
// every example in it, taken up.
void WindlogOptionsTest::shippedSettingsFile()
{
    QFile shipped(QStringLiteral(SHIPPED_SETTINGS));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(shipped.readAll());
    QCOMPARE(read({"--config", shipped.fileName()}).error, QString());
    QTemporaryDir dir;
    QString examples = text;
    examples.replace(QRegularExpression("^#([a-z-]+ = )", QRegularExpression::MultilineOption), "\\1");
    QVERIFY(examples.count(" = ") > 10);
    const Reading taken = read({"--config", writeFile(dir, examples)});
    QCOMPARE(taken.error, QString());
    QCOMPARE(taken.recording.recorder.everySeconds, 600);
    QCOMPARE(taken.alarms.size(), 1u);
    QCOMPARE(taken.uploads.networks.size(), 3u);
}

void WindlogOptionsTest::helpAtTheTerminalsWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("beside"); // the help beside the option's name, else under it
    QTest::newRow("a narrow terminal") << 60 << false;
    QTest::newRow("80 columns") << 80 << false;
    QTest::newRow("a wide one") << 160 << true;
}

// The commands first, then every room's options, in lines no wider than the
// terminal, and using its width.
void WindlogOptionsTest::helpAtTheTerminalsWidth()
{
    QFETCH(int, width);
    QFETCH(bool, beside);
    const QString help = SettingsHelp("Usage: windlog [options]", "Records the wind.",
                                      {{"ports", "List this machine's serial ports."}, {"plot", "Draw a picture."}},
                                      optionGroups(), width);
    const QStringList lines = help.split('\n');
    int widest = 0;
    // A name alone on its line may be wider: --alarm's form of its value is.
    static const QRegularExpression nameAlone("^  --[a-z-]+ <\\S+>$");
    for (const QString &line : lines) {
        QVERIFY2(line.size() < width || nameAlone.match(line).hasMatch(), qPrintable(line));
        widest = std::max(widest, int(line.size()));
    }
    QVERIFY2(widest >= width - 12, qPrintable(help));
    QVERIFY(help.indexOf("Commands, each with its own --help:\n  ports ") < help.indexOf("Recording [recording]:"));
    QVERIFY(help.contains(QRegularExpression("\n  plot +Draw a picture\\.\n")));
    const QRegularExpression everyBeside("\n  --every <SECONDS> +Write a record every SECONDS");
    QCOMPARE(help.contains(everyBeside), beside);
    if (!beside)
        QVERIFY2(help.contains("\n  --every <SECONDS>\n        Write a record every SECONDS"), qPrintable(help));
    for (const char *option : {"--still-warning", "--alarm-command-at-start", "--wunderground-key-file", "-o, --output"})
        QVERIFY2(help.contains(QLatin1String(option)), option);
}

QTEST_GUILESS_MAIN(WindlogOptionsTest)
#include "tst_windlog_options.moc"
