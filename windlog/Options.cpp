#include "Options.h"

#include "SensorPresets.h"

#include <QCommandLineParser>

#include <algorithm>
#include <cmath>

namespace {

struct Parser
{
    QCommandLineParser parser;
    QCommandLineOption every{QStringLiteral("every"),
                             QStringLiteral("Write a record every SECONDS (a whole number from 1 to 86400; "
                                            "default 60). Records fall on whole multiples of SECONDS of the "
                                            "UTC clock."),
                             QStringLiteral("SECONDS")};
    QCommandLineOption format{QStringLiteral("format"),
                              QStringLiteral("Write records as csv (default) or jsonl (JSON Lines)."),
                              QStringLiteral("FORMAT")};
    QCommandLineOption output{QStringLiteral("output"),
                              QStringLiteral("Append records to FILE (created when missing) instead of "
                                             "writing them to stdout. SIGHUP reopens it."),
                              QStringLiteral("FILE")};
    QCommandLineOption archive{QStringLiteral("archive"),
                               QStringLiteral("Also keep every record, and a summary of each local day, in the SQLite "
                                              "archive FILE (made when missing), for the web page's history, windlog "
                                              "summary and windlog plot --archive."),
                               QStringLiteral("FILE")};
    QCommandLineOption archiveKeep{QStringLiteral("archive-keep"),
                                   QStringLiteral("Delete the archive's records older than DAYS, once a day; the "
                                                  "days' summaries stay for ever. Default: keep them all."),
                                   QStringLiteral("DAYS")};
    QCommandLineOption port{QStringLiteral("port"),
                            QStringLiteral("Measure on COM1 or COM2 alone. Default: COM2, else COM1."),
                            QStringLiteral("PORT")};
    QCommandLineOption factor{QStringLiteral("factor"),
                              QStringLiteral("m/s per pulse a second, for an anemometer calibrated by a factor "
                                             "alone (a positive number; default 0.5): --calibration F,0."),
                              QStringLiteral("F")};
    QCommandLineOption calibration{QStringLiteral("calibration"),
                                   QStringLiteral("The anemometer's calibration line: SLOPE m/s per pulse a second, "
                                                  "plus OFFSET m/s, for a window with pulses; no pulse is a calm."),
                                   QStringLiteral("SLOPE[,OFFSET]")};
    QCommandLineOption calibrationTable{QStringLiteral("calibration-table"),
                                        QStringLiteral("Read a calibration that isn't a line from FILE: a point a "
                                                       "line, pulses a second and m/s."),
                                        QStringLiteral("FILE")};
    QCommandLineOption sensor{QStringLiteral("sensor"),
                              QStringLiteral("Take the published calibration of a common anemometer; 'list' "
                                             "shows them."),
                              QStringLiteral("NAME")};
    QCommandLineOption maxSpeed{QStringLiteral("max-speed"),
                                QStringLiteral("Leave out windows faster than SPEED (m/s, or with km/h, kn, mph; "
                                               "default 75): a contact that bounces, interference."),
                                QStringLiteral("SPEED")};
    QCommandLineOption stillWarning{QStringLiteral("still-warning"),
                                    QStringLiteral("Warn that the sensor may have stopped after TIME without a pulse "
                                                   "(seconds, or with s, min, h; default 24h; off: never), and send "
                                                   "the networks nothing until a pulse comes."),
                                    QStringLiteral("TIME")};
    QCommandLineOption mqtt{QStringLiteral("mqtt"),
                            QStringLiteral("Publish to the MQTT broker at URL: mqtt://[user@]host[:port], or "
                                           "mqtts://[user@]host[:port] for TLS. The password never goes in "
                                           "the URL: see --mqtt-password-file."),
                            QStringLiteral("URL")};
    QCommandLineOption mqttCaFile{QStringLiteral("mqtt-cafile"),
                                  QStringLiteral("Check the broker's TLS certificate against the CA in FILE "
                                                 "instead of the system's."),
                                  QStringLiteral("FILE")};
    QCommandLineOption mqttPasswordFile{QStringLiteral("mqtt-password-file"),
                                        QStringLiteral("Read the broker password from the first line of FILE "
                                                       "(else from WINDLOG_MQTT_PASSWORD, else from the "
                                                       "service's credential mqtt-password)."),
                                        QStringLiteral("FILE")};
    QCommandLineOption station{QStringLiteral("station"),
                               QStringLiteral("The station's name in the topics, in Home Assistant and on the web "
                                              "page: letters, digits, - and _ (default: the host name)."),
                               QStringLiteral("NAME")};
    QCommandLineOption discovery{QStringLiteral("ha-discovery"),
                                 QStringLiteral("Publish Home Assistant discovery configs under PREFIX "
                                                "(default homeassistant)."),
                                 QStringLiteral("PREFIX")};
    QCommandLineOption http{QStringLiteral("http"),
                            QStringLiteral("Serve the live web page, its JSON API and metrics on [ADDRESS:]PORT: every "
                                           "interface without ADDRESS, 127.0.0.1:8080 for this machine alone; port "
                                           "0 picks a free one."),
                            QStringLiteral("[ADDRESS:]PORT")};
    QCommandLineOption alarm{QStringLiteral("alarm"),
                             QStringLiteral("Raise an alarm NAME when MEASURE (speed, gust, mean2, mean10) is at or above "
                                            "VALUE (m/s, or with km/h, kn, mph, bft) for after= seconds; clear it when "
                                            "it has stayed below clear= for hold= seconds; failsafe: raised while no "
                                            "wind is measured. Up to 16."),
                             QStringLiteral("NAME:MEASURE>=VALUE[,clear=VALUE][,after=S][,hold=S][,failsafe]")};
    QCommandLineOption alarmCommand{QStringLiteral("alarm-command"),
                                    QStringLiteral("Run PROGRAM at every change of an alarm, with the arguments NAME, "
                                                   "ON or OFF, MEASURE, the value and the threshold in m/s, and the "
                                                   "time (UTC)."),
                                    QStringLiteral("PROGRAM")};
    // Each network: its station's id, and the file of its secret.
    std::vector<QCommandLineOption> uploadStations, uploadSecretFiles;
    QCommandLineOption cwopPosition{QStringLiteral("cwop-position"),
                                    QStringLiteral("The station's latitude and longitude in degrees (north and east "
                                                   "positive), which CWOP's reports carry."),
                                    QStringLiteral("LAT,LON")};
    QCommandLineOption uploadDryRun{QStringLiteral("upload-dry-run"),
                                    QStringLiteral("Show the request that each network would be sent, every secret as "
                                                   "***, and end.")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")};
    QCommandLineOption version{QStringLiteral("version"), QStringLiteral("Show the version.")};

    Parser()
    {
        parser.setApplicationDescription(QStringLiteral(
            "Records the wind measured by a cup anemometer on a serial port's control lines: a "
            "count of pulses every second, and a record of means and gusts every period."));
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOptions({every, format, output, archive, archiveKeep, port, factor, calibration, calibrationTable, sensor,
                           maxSpeed, stillWarning, mqtt, mqttCaFile, mqttPasswordFile, station, discovery, http, alarm,
                           alarmCommand});
        for (const UploadNetworkNames &network : UploadNetworks()) {
            const QString name = QLatin1String(network.name);
            uploadStations.emplace_back(QLatin1String(network.option),
                                        QStringLiteral("Share the wind with %1 as the station %2.")
                                            .arg(name, QLatin1String(network.stationName)),
                                        QLatin1String(network.stationName));
            uploadSecretFiles.emplace_back(QLatin1String(network.secretFileOption),
                                           QStringLiteral("Read %1 for %2 from the first line of FILE (else from %3, "
                                                          "else from the service's credential %4).")
                                               .arg(QLatin1String(network.secretName), name,
                                                    QLatin1String(network.secretVariable),
                                                    QLatin1String(network.credential)),
                                           QStringLiteral("FILE"));
            parser.addOption(uploadStations.back());
            parser.addOption(uploadSecretFiles.back());
        }
        parser.addOptions({cwopPosition, uploadDryRun, help, version});
    }
};

bool parseEvery(const QString &text, int &seconds)
{
    bool ok = false;
    seconds = text.toInt(&ok);
    return ok && seconds >= 1 && seconds <= 86400;
}

// How pulses become wind: one of --factor, --calibration, --calibration-table
// and --sensor, or the default.
QString parseCalibration(const Parser &p, RecorderOptions &options)
{
    const QCommandLineOption *chosen = nullptr;
    for (const QCommandLineOption *option : {&p.factor, &p.calibration, &p.calibrationTable, &p.sensor}) {
        if (!p.parser.isSet(*option))
            continue;
        if (chosen)
            return QStringLiteral("--%1 and --%2 both give the calibration; give one")
                .arg(chosen->names().constFirst(), option->names().constFirst());
        chosen = option;
    }
    if (!chosen)
        return {};
    const QString value = p.parser.value(*chosen);
    if (chosen == &p.factor) {
        const std::optional<double> factor = ParseNumber(value);
        if (!factor || *factor <= 0)
            return QStringLiteral("--factor takes a positive number, not '%1'").arg(value);
        options.calibration = Calibration::line(*factor);
        if (const QString implausible = ImplausibleCalibration(options.calibration); !implausible.isEmpty())
            return QStringLiteral("--factor %1: %2").arg(value, implausible);
    } else if (chosen == &p.calibration) {
        QString error;
        const std::optional<Calibration> line = ParseCalibrationLine(value, error);
        if (!line)
            return error;
        options.calibration = *line;
    } else if (chosen == &p.calibrationTable) {
        if (value.isEmpty())
            return QStringLiteral("--calibration-table takes a file name");
        options.calibrationTable = value;
    } else {
        const std::optional<Calibration> preset = SensorCalibration(value);
        if (!preset)
            return QStringLiteral("--sensor: no anemometer '%1'; 'windlog --sensor list' shows them").arg(value);
        options.calibration = *preset;
    }
    return {};
}

QString parseSensorChecks(const Parser &p, RecorderOptions &options)
{
    if (p.parser.isSet(p.maxSpeed)) {
        const QString value = p.parser.value(p.maxSpeed);
        const std::optional<double> speed = value.endsWith(QLatin1String("bft")) ? std::nullopt : ParseAlarmSpeed(value);
        if (!speed || *speed <= 0)
            return QStringLiteral("--max-speed takes a speed above 0, in m/s or with km/h, kn or mph, not '%1'").arg(value);
        options.maxSpeed = *speed;
    }
    if (p.parser.isSet(p.stillWarning)) {
        const QString value = p.parser.value(p.stillWarning);
        const std::optional<int64_t> seconds = ParseDuration(value);
        if (value == QLatin1String("off"))
            options.stillWarningSeconds.reset();
        else if (!seconds || *seconds <= 0)
            return QStringLiteral("--still-warning takes a time above 0 (seconds, or with s, min or h) or off, not '%1'")
                .arg(value);
        else
            options.stillWarningSeconds = *seconds;
    }
    return {};
}

} // namespace

namespace {

// --ha-discovery takes its prefix or not: "--ha-discovery" alone, or
// followed by a word that isn't an option, becomes "--ha-discovery=PREFIX".
QStringList withDiscoveryPrefix(QStringList arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] != QLatin1String("--ha-discovery"))
            continue;
        const bool prefixGiven = i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1Char('-'));
        arguments[i] += QLatin1Char('=') + (prefixGiven ? arguments.takeAt(i + 1) : QStringLiteral("homeassistant"));
    }
    return arguments;
}

QString parseUploads(const Parser &p, RecorderOptions &options)
{
    const auto &networks = UploadNetworks();
    for (std::size_t i = 0; i < networks.size(); ++i) {
        const QCommandLineOption &station = p.uploadStations[i];
        const QCommandLineOption &secretFile = p.uploadSecretFiles[i];
        if (!p.parser.isSet(station)) {
            if (p.parser.isSet(secretFile))
                return QStringLiteral("--%1 goes with --%2").arg(secretFile.names().constFirst(), station.names().constFirst());
            continue;
        }
        UploadSettings upload;
        upload.kind = networks[i].kind;
        upload.station = p.parser.value(station);
        if (!IsUploadStationId(upload.kind, upload.station)) {
            if (upload.kind == UploadNetworkKind::Cwop)
                return QStringLiteral("--cwop takes a CWOP number (CW1234) or a callsign with its SSID (OK1ABC-13)");
            return QStringLiteral("--%1 takes the station's id: printable, no spaces, at most 64 characters")
                .arg(station.names().constFirst());
        }
        if (upload.kind == UploadNetworkKind::Cwop) {
            if (!p.parser.isSet(p.cwopPosition))
                return QStringLiteral("--cwop needs --cwop-position LAT,LON: a weather report carries the station's position");
            upload.position = ParsePosition(p.parser.value(p.cwopPosition));
            if (!upload.position)
                return QStringLiteral("--cwop-position takes LAT,LON in degrees: '%1' isn't").arg(p.parser.value(p.cwopPosition));
        }
        upload.secretFile = p.parser.value(secretFile);
        if (p.parser.isSet(secretFile) && upload.secretFile.isEmpty())
            return QStringLiteral("--%1 takes a file name").arg(secretFile.names().constFirst());
        options.uploads.push_back(upload);
    }
    if (p.parser.isSet(p.cwopPosition) && std::none_of(options.uploads.begin(), options.uploads.end(), [](const UploadSettings &u) {
            return u.kind == UploadNetworkKind::Cwop;
        }))
        return QStringLiteral("--cwop-position goes with --cwop");
    options.uploadDryRun = p.parser.isSet(p.uploadDryRun);
    if (options.uploadDryRun && options.uploads.empty())
        return QStringLiteral("--upload-dry-run goes with --windguru, --windy, --wow, --wunderground or --cwop");
    return {};
}

} // namespace

CommandLine ParseCommandLine(const QStringList &givenArguments)
{
    Parser p;
    const QStringList arguments = withDiscoveryPrefix(givenArguments);
    CommandLine result;
    auto usageError = [&result](const QString &error) {
        result.action = CommandLine::Action::UsageError;
        result.error = error;
        return result;
    };
    if (!p.parser.parse(arguments))
        return usageError(p.parser.errorText());
    if (p.parser.isSet(p.help)) {
        result.action = CommandLine::Action::Help;
        return result;
    }
    if (p.parser.isSet(p.version)) {
        result.action = CommandLine::Action::Version;
        return result;
    }
    if (!p.parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument '%1'").arg(p.parser.positionalArguments().first()));

    RecorderOptions &options = result.options;
    // The last of a repeated option counts, as in most programs.
    if (p.parser.isSet(p.every) && !parseEvery(p.parser.value(p.every), options.every))
        return usageError(QStringLiteral("--every takes a whole number of seconds from 1 to 86400, not '%1'")
                              .arg(p.parser.value(p.every)));
    if (p.parser.value(p.sensor) == QLatin1String("list")) {
        result.action = CommandLine::Action::ListSensors;
        return result;
    }
    if (const QString error = parseCalibration(p, options); !error.isEmpty())
        return usageError(error);
    if (const QString error = parseSensorChecks(p, options); !error.isEmpty())
        return usageError(error);
    if (p.parser.isSet(p.format)) {
        const QString format = p.parser.value(p.format);
        if (format == QLatin1String("csv"))
            options.format = RecordFormat::Csv;
        else if (format == QLatin1String("jsonl"))
            options.format = RecordFormat::JsonLines;
        else
            return usageError(QStringLiteral("--format takes csv or jsonl, not '%1'").arg(format));
    }
    if (p.parser.isSet(p.port)) {
        const QString port = p.parser.value(p.port);
        if (port == QLatin1String("COM1") || port == QLatin1String("COM2"))
            options.port = port.back().digitValue();
        else
            return usageError(QStringLiteral("--port takes COM1 or COM2, not '%1'").arg(port));
    }
    if (p.parser.isSet(p.output)) {
        options.output = p.parser.value(p.output);
        if (options.output.isEmpty())
            return usageError(QStringLiteral("--output takes a file name"));
    }
    if (p.parser.isSet(p.archive)) {
        options.archive = p.parser.value(p.archive);
        if (options.archive.isEmpty())
            return usageError(QStringLiteral("--archive takes a file name"));
    }
    if (p.parser.isSet(p.archiveKeep)) {
        bool ok = false;
        options.archiveKeepDays = p.parser.value(p.archiveKeep).toInt(&ok);
        if (!ok || *options.archiveKeepDays < 1 || *options.archiveKeepDays > 36600)
            return usageError(QStringLiteral("--archive-keep takes a whole number of days from 1 to 36600, not '%1'")
                                  .arg(p.parser.value(p.archiveKeep)));
        if (options.archive.isEmpty())
            return usageError(QStringLiteral("--archive-keep goes with --archive"));
    }
    if (p.parser.isSet(p.http)) {
        HttpSettings http;
        if (const QString error = ParseHttpListen(p.parser.value(p.http), http); !error.isEmpty())
            return usageError(error);
        options.http = http;
    }
    const QStringList alarms = p.parser.values(p.alarm);
    if (alarms.size() > maximumAlarms)
        return usageError(QStringLiteral("--alarm may be given %1 times at most").arg(maximumAlarms));
    for (const QString &text : alarms) {
        QString error;
        const std::optional<AlarmRule> rule = ParseAlarmRule(text, error);
        if (!rule)
            return usageError(error);
        for (const AlarmRule &other : options.alarms) {
            if (other.name == rule->name)
                return usageError(QStringLiteral("alarm %1 is given twice").arg(rule->name));
        }
        options.alarms.push_back(*rule);
    }
    if (p.parser.isSet(p.alarmCommand)) {
        options.alarmCommand = p.parser.value(p.alarmCommand);
        if (options.alarms.empty())
            return usageError(QStringLiteral("--alarm-command goes with --alarm"));
        if (options.alarmCommand.isEmpty())
            return usageError(QStringLiteral("--alarm-command takes a program"));
    }
    if (const QString error = parseUploads(p, options); !error.isEmpty())
        return usageError(error);
    if (!p.parser.isSet(p.mqtt) && !options.http && p.parser.isSet(p.station))
        return usageError(QStringLiteral("--station goes with --mqtt or --http"));
    options.station = p.parser.isSet(p.station) ? p.parser.value(p.station) : DefaultStationName();
    if (!IsStationName(options.station))
        return usageError(QStringLiteral("--station takes letters, digits, - and _, not '%1'").arg(options.station));
    if (!p.parser.isSet(p.mqtt)) {
        for (const QCommandLineOption *option : {&p.mqttCaFile, &p.mqttPasswordFile, &p.discovery}) {
            if (p.parser.isSet(*option))
                return usageError(QStringLiteral("--%1 goes with --mqtt").arg(option->names().constFirst()));
        }
        return result;
    }
    MqttSettings mqtt;
    if (const QString error = ParseMqttUrl(p.parser.value(p.mqtt), mqtt); !error.isEmpty())
        return usageError(error);
    mqtt.caFile = p.parser.value(p.mqttCaFile);
    mqtt.passwordFile = p.parser.value(p.mqttPasswordFile);
    mqtt.station = options.station;
    for (const AlarmRule &rule : options.alarms)
        mqtt.alarms.append(rule.name);
    if (p.parser.isSet(p.discovery)) {
        mqtt.discoveryPrefix = p.parser.value(p.discovery);
        if (!IsTopicPrefix(*mqtt.discoveryPrefix))
            return usageError(QStringLiteral("--ha-discovery takes a topic prefix, not '%1'").arg(*mqtt.discoveryPrefix));
    }
    options.mqtt = mqtt;
    return result;
}

QString HelpText()
{
    Parser p;
    // Qt names the program as it was called; the manual and the usage line
    // name it as it is installed.
    QString text = p.parser.helpText();
    text.replace(QStringLiteral("--ha-discovery <PREFIX>"), QStringLiteral("--ha-discovery [PREFIX]"));
    return text.replace(0, text.indexOf(QLatin1Char('\n')), QStringLiteral("Usage: windlog [options]"));
}

QString UsageHint()
{
    return QStringLiteral("Try 'windlog --help' for more information.");
}
