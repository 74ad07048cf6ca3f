#include "LiveWind.h"

#include "JsonText.h"
#include "RecordFileReader.h"
#include "RecordFormat.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <iterator>

namespace {

constexpr std::size_t heldEvents = 32;

// A network's station id may hold any printable character: escaped.
QByteArray sharedToJson(const std::vector<SharedTo> &sharedTo)
{
    std::vector<QByteArray> items;
    for (const SharedTo &shared : sharedTo)
        items.push_back(JsonObjectText().text("network", shared.network.toUtf8()).text("page", shared.page.toUtf8()).done());
    return JsonArrayText(items);
}

} // namespace

LiveWind::LiveWind(QString station, const QString &calibration, std::vector<SharedTo> sharedTo)
    : m_station(std::move(station)), m_calibrationJson(JsonStringText(calibration.toUtf8())), m_sharedToJson(sharedToJson(sharedTo))
{
    m_nowJson = makeNowJson();
}

void LiveWind::startDay(QDate day)
{
    if (day == m_day)
        return;
    m_day = day;
    m_maxGust.reset();
    m_maxGustTime = 0;
    while (!m_records.empty() && m_localDays.dayOfRecord(m_records.front().time) < day)
        popRecord();
}

void LiveWind::addWindow(const MeasuredWindow &window)
{
    const std::lock_guard lock(m_mutex);
    startDay(m_localDays.dayOf(window.end / 1000));
    m_latest = window;
    ++m_windows;
    if (m_lastSequence && window.sequence > *m_lastSequence + 1)
        m_windowsDropped += window.sequence - *m_lastSequence - 1;
    m_lastSequence = window.sequence;
    // Every pulse counted, an implausible window's too, so that a user can
    // recompute the wind from them.
    if (window.speed || window.implausible)
        m_pulses += window.pulses;
    m_implausibleWindows += window.implausible ? 1 : 0;
    m_heldUpWindows += window.heldUp ? 1 : 0;
    if (window.mean3s && (!m_maxGust || *window.mean3s > *m_maxGust)) {
        m_maxGust = window.mean3s;
        m_maxGustTime = window.end;
    }
    m_hour.push_back({window.end, window.speed});
    if (m_hour.size() > hourWindows)
        m_hour.pop_front();
    m_nowJson = makeNowJson();
    m_events.emplace_back(m_nextEvent++, "data: " + m_nowJson + "\n\n");
    if (m_events.size() > heldEvents)
        m_events.pop_front();
}

void LiveWind::addRecord(const WindRecord &record)
{
    const std::lock_guard lock(m_mutex);
    // A record belongs to the day in which its period ends (midnight closes
    // the day before).
    if (m_localDays.dayOfRecord(record.time) < m_day)
        return;
    m_records.push_back(record);
    if (m_records.size() > dayRecords)
        popRecord();
    m_nowJson = makeNowJson();
}

void LiveWind::setAlarm(const AlarmChange &change)
{
    const std::lock_guard lock(m_mutex);
    const auto same = std::find_if(m_alarms.begin(), m_alarms.end(),
                                   [&change](const AlarmChange &alarm) { return alarm.name == change.name; });
    if (same == m_alarms.end())
        m_alarms.push_back(change);
    else
        *same = change;
    m_nowJson = makeNowJson();
}

// Each alarm as its last change left it: in that state since its time.
QByteArray LiveWind::alarmsJson() const
{
    std::vector<QByteArray> items;
    for (const AlarmChange &alarm : m_alarms)
        items.push_back(AlarmChangeJson(alarm));
    return JsonArrayText(items);
}

// Each output's health in one form, and the lists of the outputs' own
// entries ("uploads": the page's table of networks), for the page and
// whoever watches /api/now.
JsonObjectText &LiveWind::addOutputsJson(JsonObjectText &json) const
{
    std::vector<QByteArray> outputs;
    std::vector<std::pair<QByteArray, std::vector<QByteArray>>> lists;
    for (const OutputHealth &output : m_health) {
        outputs.push_back(JsonObjectText()
                              .text("kind", output.kind)
                              .text("name", output.name)
                              .text("title", (output.title.isEmpty() ? QString::fromUtf8(output.name) : output.title).toUtf8())
                              .boolean("ok", output.ok)
                              .text("reason", output.reason.isEmpty() ? std::nullopt : std::optional(output.reason.toUtf8()))
                              .number("waiting", output.waiting)
                              .number("lost", output.lost)
                              .done());
        if (output.listName.isEmpty())
            continue;
        auto list = std::find_if(lists.begin(), lists.end(), [&output](const auto &l) { return l.first == output.listName; });
        if (list == lists.end())
            list = lists.insert(lists.end(), {output.listName, {}});
        list->second.push_back(output.listEntry);
    }
    json.json("outputs", JsonArrayText(outputs));
    for (const auto &[name, entries] : lists)
        json.json(name.constData(), JsonArrayText(entries));
    return json;
}

// The metrics particular to each output, each family once, its samples from
// every output that has it.
QByteArray LiveWind::outputsOwnMetrics() const
{
    std::vector<std::pair<const OutputMetric *, QByteArray>> families;
    for (const OutputHealth &output : m_health) {
        for (const OutputMetric &metric : output.metrics) {
            auto family = std::find_if(families.begin(), families.end(),
                                       [&metric](const auto &f) { return f.first->family == metric.family; });
            if (family == families.end())
                family = families.insert(families.end(), {&metric, {}});
            family->second += metric.family + (metric.labels.isEmpty() ? QByteArray() : '{' + metric.labels + '}') + ' '
                              + QByteArray::number(metric.value, 'g', 17) + '\n';
        }
    }
    QByteArray text;
    for (const auto &[metric, samples] : families)
        text += "# HELP " + metric->family + ' ' + metric->help + "\n# TYPE " + metric->family + ' ' + metric->type + '\n' + samples;
    return text;
}

void LiveWind::setHealth(std::vector<OutputHealth> health)
{
    const std::lock_guard lock(m_mutex);
    m_health = std::move(health);
}

bool LiveWind::readBack(const QString &path)
{
    if (!QFile::exists(path))
        return true;
    const QDate today = QDate::currentDate();
    const std::lock_guard lock(m_mutex);
    startDay(today);
    RecordFileCount count;
    QString error;
    const bool read = ReadRecords(path, count, error, [this, today](const WindRecord &record) {
        if (m_localDays.dayOfRecord(record.time) != today)
            return;
        m_records.push_back(record);
        if (m_records.size() > dayRecords)
            popRecord();
        // The record's gust, at the end of its period: the nearest time known.
        if (record.gust && (!m_maxGust || *record.gust > *m_maxGust)) {
            m_maxGust = record.gust;
            m_maxGustTime = record.time * 1000;
        }
    });
    m_nowJson = makeNowJson();
    return read;
}

// The record of the period so far, as a record is written, and after its
// keys the live ones.
QByteArray LiveWind::makeNowJson() const
{
    JsonObjectText json;
    if (m_latest) {
        const MeasuredWindow &latest = *m_latest;
        json = JsonObjectText::extending(RecordLine(latest.periodSoFar, RecordFormat::JsonLines));
        json.number("speed", latest.speed, 2)
            .number("mean3", latest.mean3s, 2)
            .boolean("heldUp", latest.heldUp)
            .boolean("implausible", latest.implausible)
            .json("stillSeconds", latest.stillSeconds ? QByteArray::number(*latest.stillSeconds) : QByteArray("null"))
            .text("sensorWarning", latest.sensorStill ? std::optional(StillWarningText(*latest.stillSeconds).toUtf8()) : std::nullopt)
            .text("port", latest.port.isEmpty() ? std::nullopt : std::optional(latest.port.toUtf8()))
            .text("counting", QByteArray(CountingMethodName(latest.method)))
            .json("clockSynchronized", latest.clockSynchronized ? QByteArray(*latest.clockSynchronized ? "true" : "false")
                                                                : QByteArray("null"))
            .text("windowEnd", UtcMillisecondsText(latest.end))
            .boolean("withheld", latest.withheld);
    } else {
        json.json("time", "null").json("status", "null").json("speed", "null");
    }
    // The last whole period's record: its spread, availability and flags.
    json.json("lastRecord", m_records.empty() ? QByteArray("null")
                                              : RecordLine(m_records.back(), RecordFormat::JsonLines).trimmed());
    json.json("alarms", alarmsJson()).json("calibration", m_calibrationJson).json("sharedTo", m_sharedToJson);
    return addOutputsJson(json)
        .text("station", m_station.toUtf8())
        .text("date", m_day.toString(Qt::ISODate).toLatin1())
        .number("maxGust", m_maxGust, 2)
        .text("maxGustTime", m_maxGust ? std::optional(UtcMillisecondsText(m_maxGustTime)) : std::nullopt)
        .done();
}

QByteArray LiveWind::nowJson() const
{
    const std::lock_guard lock(m_mutex);
    return m_nowJson;
}

int64_t LiveWind::latestEvent() const
{
    const std::lock_guard lock(m_mutex);
    return m_nextEvent - 1;
}

QByteArray LiveWind::eventsAfter(int64_t &sequence) const
{
    const std::lock_guard lock(m_mutex);
    QByteArray frames;
    if (m_events.empty() || m_events.back().first <= sequence)
        return frames;
    if (m_events.front().first > sequence + 1) { // fallen behind: the latest will do
        sequence = m_events.back().first;
        return m_events.back().second;
    }
    for (const auto &[number, frame] : m_events) {
        if (number > sequence)
            frames += frame;
    }
    sequence = m_events.back().first;
    return frames;
}

// Each window's speed, one a second back from the latest window's end.
QByteArray LiveWind::hourJson() const
{
    const std::lock_guard lock(m_mutex);
    std::vector<QByteArray> speeds;
    speeds.reserve(m_hour.size());
    for (const HourWindow &window : m_hour)
        speeds.push_back(window.speed ? QByteArray::number(*window.speed, 'g', 4) : QByteArray("null"));
    return JsonObjectText()
        .number("end", m_hour.empty() ? int64_t(0) : m_hour.back().end)
        .json("speeds", JsonArrayText(speeds))
        .done();
}

void LiveWind::popRecord()
{
    m_records.pop_front();
    ++m_recordsGone;
}

QByteArray LiveWind::recordsJsonLines(std::optional<int64_t> since, std::optional<int64_t> until, std::size_t most,
                                      uint64_t &next) const
{
    const std::lock_guard lock(m_mutex);
    QByteArray lines;
    std::size_t taken = 0;
    for (std::size_t i = std::size_t(std::max(next, m_recordsGone) - m_recordsGone); i < m_records.size() && taken < most; ++i) {
        const WindRecord &record = m_records[i];
        next = m_recordsGone + i + 1;
        if ((!since || record.time >= *since) && (!until || record.time <= *until)) {
            lines += RecordLine(record, RecordFormat::JsonLines);
            ++taken;
        }
    }
    return lines;
}

QDate LiveWind::today() const
{
    const std::lock_guard lock(m_mutex);
    return m_day.isValid() ? m_day : QDate::currentDate();
}

std::vector<WindRecord> LiveWind::todaysRecords() const
{
    const std::lock_guard lock(m_mutex);
    return {m_records.begin(), m_records.end()};
}

QByteArray LiveWind::metrics() const
{
    const std::lock_guard lock(m_mutex);
    const bool measuring = m_latest && m_latest->speed;
    QByteArray text;
    auto family = [&text](const char *name, const char *type, const char *help) {
        text += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
    };
    auto sample = [&text](const QByteArray &name, const std::optional<double> &value) {
        if (value)
            text += name + ' ' + QByteArray::number(*value, 'g', 10) + '\n';
    };
    auto count = [&text](const QByteArray &name, int64_t value) {
        text += name + ' ' + QByteArray::number(value) + '\n';
    };
    family("windlog_wind_speed_meters_per_second", "gauge",
           "Wind speed: the latest counting window (1s), the 3-second, 2-minute and 10-minute means.");
    if (m_latest) {
        const WindRecord &period = m_latest->periodSoFar;
        sample("windlog_wind_speed_meters_per_second{window=\"1s\"}", m_latest->speed);
        sample("windlog_wind_speed_meters_per_second{window=\"3s\"}", measuring ? m_latest->mean3s : std::nullopt);
        sample("windlog_wind_speed_meters_per_second{window=\"2m\"}", measuring ? period.mean2 : std::nullopt);
        sample("windlog_wind_speed_meters_per_second{window=\"10m\"}", measuring ? period.mean10 : std::nullopt);
        family("windlog_gust_meters_per_second", "gauge", "The highest 3-second mean of the record period under way.");
        sample("windlog_gust_meters_per_second", period.gust);
        family("windlog_lull_meters_per_second", "gauge", "The lowest 3-second mean of the record period under way.");
        sample("windlog_lull_meters_per_second", period.lull);
        family("windlog_beaufort", "gauge", "The Beaufort number of the 10-minute mean (of=\"10m\") and of the gust (of=\"gust\").");
        if (measuring && period.mean10)
            count("windlog_beaufort{of=\"10m\"}", BeaufortNumber(*period.mean10));
        if (period.gust)
            count("windlog_beaufort{of=\"gust\"}", BeaufortNumber(*period.gust));
        family("windlog_sensor_up", "gauge", "1 while the latest counting window measured, 0 while it had no sensor.");
        sample("windlog_sensor_up", measuring ? 1.0 : 0.0);
        family("windlog_counted_by_driver", "gauge",
               "1 while the port's driver counts the pulses, 0 while windlog samples the line.");
        sample("windlog_counted_by_driver", m_latest->method == CountingMethod::Driver ? 1.0 : 0.0);
        if (m_latest->stillSeconds) {
            family("windlog_seconds_since_pulse", "gauge",
                   "Seconds since the last pulse (since the start before one): a sensor that has stopped reads as a calm.");
            count("windlog_seconds_since_pulse", *m_latest->stillSeconds);
        }
    }
    if (!m_records.empty()) {
        const WindRecord &record = m_records.back();
        family("windlog_record_sigma_meters_per_second", "gauge",
               "The standard deviation of the last record's one-second speeds.");
        sample("windlog_record_sigma_meters_per_second", record.sigma);
        family("windlog_record_turbulence_intensity", "gauge", "The last record's σ over its mean (from 1 m/s).");
        sample("windlog_record_turbulence_intensity", TurbulenceIntensity(record));
        family("windlog_record_gust_factor", "gauge", "The last record's gust over its mean (from 1 m/s).");
        sample("windlog_record_gust_factor", GustFactor(record));
        family("windlog_record_availability_ratio", "gauge", "The share of the last record's seconds measured.");
        sample("windlog_record_availability_ratio", record.availability);
        family("windlog_record_flagged", "gauge", "1 for each quality flag the last record carries, else 0.");
        for (const QualityFlag flag : allQualityFlags)
            count(QByteArray("windlog_record_flagged{flag=\"") + QualityFlagName(flag) + "\"}", HasFlag(record.flags, flag));
    }
    family("windlog_pulses_total", "counter",
           "Pulses counted in the windows that measured, the implausible ones too, since windlog started.");
    count("windlog_pulses_total", m_pulses);
    family("windlog_implausible_windows_total", "counter",
           "Windows above the highest plausible speed, left out of the statistics.");
    count("windlog_implausible_windows_total", m_implausibleWindows);
    family("windlog_held_up_windows_total", "counter",
           "Windows in which counting was held up (the machine stalled), left out of the statistics.");
    count("windlog_held_up_windows_total", m_heldUpWindows);
    family("windlog_calibration_info", "gauge", "How pulses become wind, as the calibration label says.");
    count("windlog_calibration_info{calibration=" + m_calibrationJson + "}", 1);
    family("windlog_windows_total", "counter", "Counting windows since windlog started.");
    count("windlog_windows_total", m_windows);
    family("windlog_windows_dropped_total", "counter", "Counted windows dropped because the outputs were held up.");
    count("windlog_windows_dropped_total", m_windowsDropped);
    // Every output that reports its health, in one form by its kind and
    // name: an archive that loses records shows as a record file does.
    if (!m_health.empty()) {
        const auto labels = [](const OutputHealth &output) {
            return "{kind=\"" + output.kind + "\",name=\"" + output.name + "\"}";
        };
        family("windlog_output_up", "gauge", "1 while an output works (writes, is connected, sends), else 0.");
        for (const OutputHealth &output : m_health)
            count("windlog_output_up" + labels(output), output.ok ? 1 : 0);
        family("windlog_output_waiting", "gauge", "What waits to go out of an output.");
        for (const OutputHealth &output : m_health)
            count("windlog_output_waiting" + labels(output), output.waiting);
        family("windlog_output_lost_total", "counter", "What an output could never write or send, since windlog started.");
        for (const OutputHealth &output : m_health)
            count("windlog_output_lost_total" + labels(output), output.lost);
    }
    text += outputsOwnMetrics();
    if (std::any_of(m_alarms.begin(), m_alarms.end(), [](const AlarmChange &a) { return a.state != AlarmState::Unknown; })) {
        family("windlog_alarm_active", "gauge", "1 while the alarm is raised, 0 while it is cleared; none while unknown.");
        for (const AlarmChange &alarm : m_alarms) {
            if (alarm.state != AlarmState::Unknown)
                sample("windlog_alarm_active{alarm=\"" + alarm.name.toUtf8() + "\"}", alarm.state == AlarmState::On ? 1.0 : 0.0);
        }
    }
    return text;
}
