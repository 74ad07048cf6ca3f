// windlog's command line: every option, its defaults and the values it
// refuses.
#include "Options.h"

#include <QTest>

#include <optional>

namespace {

// A recording command line's options; none for a usage error, whose text must
// hold `errorPart` (the column holds the settings or a part of the error).
std::optional<RecorderOptions> recordingOptions(const QStringList &arguments, const QString &errorPart)
{
    const CommandLine parsed = ParseCommandLine(QStringList{"windlog"} + arguments);
    if (parsed.action == CommandLine::Action::UsageError) {
        QTest::qVerify(parsed.error.contains(errorPart), "the error", qPrintable(parsed.error), __FILE__, __LINE__);
        return std::nullopt;
    }
    if (!QTest::qCompare(int(parsed.action), int(CommandLine::Action::Record), "action", "Record", __FILE__, __LINE__))
        return std::nullopt;
    return parsed.options;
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
};

void WindlogOptionsTest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("settings"); // every/format/port/factor/output, or a part of the error

    using A = CommandLine::Action;
    QTest::newRow("defaults") << QStringList{} << int(A::Record) << "60/0/0/0.5/";
    QTest::newRow("all set") << QStringList{"--every", "1", "--format", "jsonl", "--port", "COM1", "--factor",
                                            "0.765", "--output", "wind.jsonl"}
                             << int(A::Record) << "1/1/1/0.765/wind.jsonl";
    QTest::newRow("with =") << QStringList{"--every=300", "--port=COM2"} << int(A::Record) << "300/0/2/0.5/";
    QTest::newRow("help") << QStringList{"--help"} << int(A::Help) << "";
    QTest::newRow("version") << QStringList{"--version"} << int(A::Version) << "";
    QTest::newRow("unknown option") << QStringList{"--speed"} << int(A::UsageError) << "speed";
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
    const CommandLine parsed = ParseCommandLine(QStringList{"windlog"} + arguments);
    QCOMPARE(int(parsed.action), action);
    if (parsed.action == CommandLine::Action::UsageError) {
        QVERIFY2(parsed.error.contains(settings), qPrintable(parsed.error));
    } else if (parsed.action == CommandLine::Action::Record) {
        const RecorderOptions &o = parsed.options;
        QCOMPARE(QStringLiteral("%1/%2/%3/%4/%5").arg(o.every).arg(int(o.format)).arg(o.port).arg(o.calibration.slope()).arg(o.output),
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
    const std::optional<RecorderOptions> options = recordingOptions(arguments, settings);
    if (!options)
        return;
    const RecorderOptions &o = *options;
    const QString calibration = o.calibrationTable.isEmpty()
        ? QStringLiteral("%1,%2").arg(o.calibration.slope()).arg(o.calibration.offset())
        : o.calibrationTable;
    const QString still = o.stillWarningSeconds ? QString::number(*o.stillWarningSeconds) : QStringLiteral("off");
    QCOMPARE(QStringLiteral("%1/%2/%3").arg(calibration).arg(o.maxSpeed).arg(still), settings);
}

void WindlogOptionsTest::archive_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("settings"); // archive/days kept, or a part of the error
    QTest::newRow("archive") << QStringList{"--archive", "wind.db"} << "wind.db/all";
    QTest::newRow("archive kept a year") << QStringList{"--archive", "wind.db", "--archive-keep", "365"} << "wind.db/365";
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
    const std::optional<RecorderOptions> options = recordingOptions(arguments, settings);
    if (!options)
        return;
    const RecorderOptions &o = *options;
    QCOMPARE(o.archive + '/' + (o.archiveKeepDays ? QString::number(*o.archiveKeepDays) : QStringLiteral("all")), settings);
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
    QTest::newRow("a station for nothing") << QStringList{"--station", "slipway"} << "--station goes with --mqtt or --http";
}

void WindlogOptionsTest::webPage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, listen);
    const std::optional<RecorderOptions> options = recordingOptions(arguments, listen);
    if (!options)
        return;
    QVERIFY(options->http);
    const HttpSettings &http = *options->http;
    QCOMPARE(QStringLiteral("%1/%2").arg(http.address.isNull() ? QStringLiteral("any") : http.address.toString()).arg(http.port),
             listen);
    if (arguments.contains("--station"))
        QCOMPARE(options->station, "slipway");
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
}

void WindlogOptionsTest::alarms()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, alarms);
    const std::optional<RecorderOptions> options = recordingOptions(arguments, alarms);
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

void WindlogOptionsTest::uploads_data()
{
    QTest::addColumn<QStringList>("arguments");
    // option/station/secret file of each network, then "dry" for a dry run; or a part of the error
    QTest::addColumn<QString>("uploads");

    QTest::newRow("none") << QStringList{} << "";
    QTest::newRow("all four, in the networks' order")
        << QStringList{"--wunderground", "IPRAGUE12", "--wow", "123456", "--windy", "f0a1", "--windguru", "slipway",
                       "--windguru-password-file", "/etc/wg", "--wunderground-key-file", "/etc/wu"}
        << "windguru/slipway//etc/wg windy/f0a1/ wow/123456/ wunderground/IPRAGUE12//etc/wu";
    QTest::newRow("a dry run") << QStringList{"--windy", "f0a1", "--upload-dry-run"} << "windy/f0a1/ dry";
    QTest::newRow("an id with punctuation") << QStringList{"--windguru", "kite.spot-1"} << "windguru/kite.spot-1/";
    QTest::newRow("an empty id") << QStringList{"--windy", ""} << "--windy takes the station's id";
    QTest::newRow("an id with a space") << QStringList{"--wow", "12 34"} << "--wow takes the station's id";
    QTest::newRow("an id of 65 characters") << QStringList{"--windguru", QString(65, 'a')} << "at most 64";
    QTest::newRow("a key file without its network") << QStringList{"--wow-key-file", "/etc/k"}
                                                    << "--wow-key-file goes with --wow";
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
    const std::optional<RecorderOptions> options = recordingOptions(arguments, uploads);
    if (!options)
        return;
    QStringList networks;
    for (const UploadSettings &upload : options->uploads) {
        networks << QStringLiteral("%1/%2/%3")
                        .arg(QLatin1String(UploadNetworkNamesOf(upload.kind).option), upload.station, upload.secretFile);
    }
    if (options->uploadDryRun)
        networks << QStringLiteral("dry");
    QCOMPARE(networks.join(' '), uploads);
}

QTEST_GUILESS_MAIN(WindlogOptionsTest)
#include "tst_windlog_options.moc"
