#include "RecorderRoom.h"

#include "AlarmRule.h"
#include "Console.h"
#include "SensorPresets.h"
#include "StationName.h"

#include <cstdio>

namespace {

OptionGroup recordingOptions()
{
    return {QStringLiteral("recording"), QStringLiteral("Recording"), {
        {QStringLiteral("every"), QStringLiteral("SECONDS"),
         QStringLiteral("Write a record every SECONDS (a whole number from 1 to 86400; default 60). Records fall on "
                        "whole multiples of SECONDS of the UTC clock.")},
        {QStringLiteral("port"), QStringLiteral("PORT"),
         QStringLiteral("Measure on COM1 or COM2 alone, or on a device such as /dev/ttyUSB0 or one under "
                        "/dev/serial/by-id/ ('windlog ports' lists them). Default: COM2, else COM1.")},
        {QStringLiteral("factor"), QStringLiteral("F"),
         QStringLiteral("m/s per pulse a second, for an anemometer calibrated by a factor alone (a positive number; "
                        "default 0.5): --calibration F,0.")},
        {QStringLiteral("calibration"), QStringLiteral("SLOPE[,OFFSET]"),
         QStringLiteral("The anemometer's calibration line: SLOPE m/s per pulse a second, plus OFFSET m/s, for a "
                        "window with pulses; no pulse is a calm.")},
        {QStringLiteral("calibration-table"), QStringLiteral("FILE"),
         QStringLiteral("Read a calibration that isn't a line from FILE: a point a line, pulses a second and m/s.")},
        {QStringLiteral("sensor"), QStringLiteral("NAME"),
         QStringLiteral("Take the published calibration of a common anemometer; 'list' shows them.")},
        {QStringLiteral("max-speed"), QStringLiteral("SPEED"),
         QStringLiteral("Leave out windows faster than SPEED (m/s, or with km/h, kn, mph; default 75): a contact "
                        "that bounces, interference.")},
        {QStringLiteral("still-warning"), QStringLiteral("TIME"),
         QStringLiteral("Warn that the sensor may have stopped after TIME without a pulse (seconds, or with s, min, "
                        "h; default 24h; off: never), and send the networks nothing until a pulse comes.")},
        {QStringLiteral("station"), QStringLiteral("NAME"),
         QStringLiteral("The station's name in the topics, in Home Assistant and on the web page: ASCII letters, "
                        "digits, - and _ (default: the host name).")},
    }};
}

QString readCalibrationValue(const QString &name, const QString &value, RecordingSettings &recording)
{
    Calibration &calibration = recording.recorder.calibration;
    if (name == QLatin1String("factor")) {
        const std::optional<double> factor = ParseNumber(value);
        if (!factor || *factor <= 0)
            return QStringLiteral("--factor takes a positive number, not '%1'").arg(value);
        calibration = Calibration::line(*factor);
        if (const QString implausible = ImplausibleCalibration(calibration); !implausible.isEmpty())
            return QStringLiteral("--factor %1: %2").arg(value, implausible);
    } else if (name == QLatin1String("calibration")) {
        QString error;
        const std::optional<Calibration> line = ParseCalibrationLine(value, error);
        if (!line)
            return error;
        calibration = *line;
    } else if (name == QLatin1String("calibration-table")) {
        if (value.isEmpty())
            return QStringLiteral("--calibration-table takes a file name");
        recording.calibrationTable = value;
    } else {
        const std::optional<Calibration> preset = SensorCalibration(value);
        if (!preset)
            return QStringLiteral("--sensor: no anemometer '%1'; 'windlog --sensor list' shows them").arg(value);
        calibration = *preset;
    }
    return {};
}

// How pulses become wind: one of --factor, --calibration, --calibration-table
// and --sensor, or the default.
QString readCalibration(const Settings &settings, RecordingSettings &recording)
{
    QString chosen;
    for (const char *name : {"factor", "calibration", "calibration-table", "sensor"}) {
        if (!settings.isSet(QLatin1String(name)))
            continue;
        if (!chosen.isEmpty())
            return settings.located(QLatin1String(name), QStringLiteral("--%1 and --%2 both give the calibration; give one")
                                                             .arg(chosen, QLatin1String(name)));
        chosen = QLatin1String(name);
    }
    if (chosen.isEmpty())
        return {};
    return settings.located(chosen, readCalibrationValue(chosen, settings.value(chosen), recording));
}

QString readSensorChecks(const Settings &settings, RecorderSettings &recorder)
{
    if (settings.isSet(QStringLiteral("max-speed"))) {
        const QString value = settings.value(QStringLiteral("max-speed"));
        const std::optional<double> speed = value.endsWith(QLatin1String("bft")) ? std::nullopt : ParseAlarmSpeed(value);
        if (!speed || *speed <= 0)
            return settings.located(QStringLiteral("max-speed"),
                                    QStringLiteral("--max-speed takes a speed above 0, in m/s or with km/h, kn or mph, not '%1'").arg(value));
        recorder.maxSpeed = *speed;
    }
    if (settings.isSet(QStringLiteral("still-warning"))) {
        const QString value = settings.value(QStringLiteral("still-warning"));
        const std::optional<int64_t> seconds = ParseDuration(value);
        if (value == QLatin1String("off"))
            recorder.stillWarningSeconds.reset();
        else if (!seconds || *seconds <= 0)
            return settings.located(QStringLiteral("still-warning"),
                                    QStringLiteral("--still-warning takes a time above 0 (seconds, or with s, min or h) or off, not '%1'").arg(value));
        else
            recorder.stillWarningSeconds = *seconds;
    }
    return {};
}

QString readPeriodAndPort(const Settings &settings, RecordingSettings &recording)
{
    if (settings.isSet(QStringLiteral("every"))) {
        bool ok = false;
        const QString value = settings.value(QStringLiteral("every"));
        recording.recorder.everySeconds = value.toInt(&ok);
        if (!ok || recording.recorder.everySeconds < 1 || recording.recorder.everySeconds > 86400)
            return settings.located(QStringLiteral("every"),
                                    QStringLiteral("--every takes a whole number of seconds from 1 to 86400, not '%1'").arg(value));
    }
    if (settings.isSet(QStringLiteral("port"))) {
        QString error;
        const std::optional<PortChoice> port = ParsePortChoice(settings.value(QStringLiteral("port")), error);
        if (!port)
            return settings.located(QStringLiteral("port"), error);
        recording.port = *port;
    }
    return {};
}

// The calibration table that the settings name, in place of the calibration;
// false, told, when it can't be read.
bool loadCalibrationTable(RecordingSettings &recording, Console &console)
{
    if (recording.calibrationTable.isEmpty())
        return true;
    QString error;
    const std::optional<Calibration> table = ReadCalibrationTable(recording.calibrationTable, error);
    if (!table) {
        console.message(error);
        return false;
    }
    recording.recorder.calibration = *table;
    return true;
}

RoomReading readRecording(const Settings &settings, Station &station)
{
    RecordingSettings recording;
    if (const QString error = ReadRecordingSettings(settings, recording); !error.isEmpty())
        return RoomReading::error(error);
    if (recording.listSensors) {
        std::printf("%s", qPrintable(SensorPresetTable()));
        return RoomReading::end(EXIT_SUCCESS);
    }
    if (!loadCalibrationTable(recording, station.console))
        return RoomReading::end(EXIT_FAILURE);
    station.recorder = recording.recorder;
    station.port = recording.port;
    station.calibration = recording.recorder.calibration.description();
    station.nameGiven = !recording.station.isEmpty();
    station.name = station.nameGiven ? recording.station : DefaultStationName();
    return {};
}

} // namespace

QString ReadRecordingSettings(const Settings &settings, RecordingSettings &recording)
{
    if (const QString error = readPeriodAndPort(settings, recording); !error.isEmpty())
        return error;
    if (settings.value(QStringLiteral("sensor")) == QLatin1String("list")) {
        recording.listSensors = true;
        return {};
    }
    if (const QString error = readCalibration(settings, recording); !error.isEmpty())
        return error;
    if (const QString error = readSensorChecks(settings, recording.recorder); !error.isEmpty())
        return error;
    recording.station = settings.value(QStringLiteral("station"));
    if (settings.isSet(QStringLiteral("station")) && !IsStationName(recording.station))
        return settings.located(QStringLiteral("station"),
                                QStringLiteral("--station takes ASCII letters (a-z, A-Z), digits, - and _, not '%1'").arg(recording.station));
    return {};
}

const Room RecorderRoom{recordingOptions, readRecording};

QString UnusedSettings(const Settings &settings, const Station &station)
{
    if (station.nameGiven && !station.nameShown)
        return settings.located(QStringLiteral("station"), QStringLiteral("--station goes with --mqtt, --http or --database"));
    return {};
}
