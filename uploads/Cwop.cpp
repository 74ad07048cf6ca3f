#include "Cwop.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>
#include <cstdlib>

namespace {

// Hundredths of a minute, rounded once so that a minute never reads 60.00.
QByteArray degreesAndMinutes(double degrees, int degreeDigits, char positive, char negative)
{
    const long long hundredths = std::llround(std::fabs(degrees) * 6000.0);
    const long long whole = hundredths / 6000;
    const long long minutes = hundredths % 6000;
    return QByteArray::number(whole).rightJustified(degreeDigits, '0') + QByteArray::number(minutes / 100).rightJustified(2, '0')
           + '.' + QByteArray::number(minutes % 100).rightJustified(2, '0') + (degrees < 0 ? negative : positive);
}

// A speed in whole mph, three digits; "..." for none.
QByteArray mph(std::optional<double> metresPerSecond)
{
    if (!metresPerSecond)
        return "...";
    const long long rounded = std::llround(*metresPerSecond / 0.44704);
    return QByteArray::number(std::min<long long>(rounded, 999)).rightJustified(3, '0');
}

} // namespace

Cwop::Cwop(QString station, QByteArray passcode, std::pair<double, double> position)
    : UploadNetwork(station.toUpper(), std::move(passcode)), m_position(position)
{
}

UploadRequest Cwop::request(const WindRecord &record, int, const QByteArray &endpoint) const
{
    UploadRequest request(endpoint);
    const QByteArray call = m_station.toLatin1();
    const bool ownPasscode = !IsCwopNumber(m_station);
    request.addLine("user " + call + " pass ", ownPasscode ? m_secret : QByteArray("-1"), " vers windlog " WINDMETER_VERSION,
                    ownPasscode);
    const QByteArray time = QDateTime::fromSecsSinceEpoch(record.time, Qt::UTC).toString(QStringLiteral("ddHHmm")).toLatin1();
    request.addLine(call + ">APRS,TCPIP*:@" + time + 'z' + AprsPosition(m_position.first, m_position.second)
                    + AprsWeather(record));
    return request;
}

// The server answers the login with "# logresp CALL verified, server NAME",
// or "unverified" for a passcode it doesn't take; a CWOP number is always
// unverified, and its reports are taken all the same.
UploadOutcome Cwop::judge(const UploadAnswer &answer, const UploadAttempt &attempt) const
{
    if (answer.status != 200)
        return UploadNetwork::judge(answer, attempt);
    const QString said = bodyExcerpt(answer.body);
    if (said.contains(QLatin1String(" unverified"), Qt::CaseInsensitive) && !IsCwopNumber(m_station))
        return {UploadVerdict::Refused, refusal(), {}, false, said};
    return {UploadVerdict::Done, {}};
}

bool IsCwopNumber(const QString &station)
{
    static const QRegularExpression number(QStringLiteral("^[CDEF]W\\d{1,4}$"), QRegularExpression::CaseInsensitiveOption);
    return number.match(station).hasMatch();
}

bool IsAprsStationId(const QString &station)
{
    static const QRegularExpression id(QStringLiteral("^[A-Z0-9]{1,6}(-(\\d|1[0-5]))?$"), QRegularExpression::CaseInsensitiveOption);
    return id.match(station).hasMatch();
}

QByteArray AprsPosition(double latitude, double longitude)
{
    // '/' picks the primary symbol table, in which '_' (below) is a weather station.
    return degreesAndMinutes(latitude, 2, 'N', 'S') + '/' + degreesAndMinutes(longitude, 3, 'E', 'W');
}

QByteArray AprsWeather(const WindRecord &record)
{
    // No vane: the direction is missing, and so is every field the station
    // doesn't measure (temperature, rain, humidity, pressure).
    return "_.../" + mph(record.mean) + 'g' + mph(record.gust) + "t...r...p...P...h..b.....";
}

std::optional<std::pair<double, double>> ParsePosition(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    bool latitudeOk = false, longitudeOk = false;
    const double latitude = parts[0].trimmed().toDouble(&latitudeOk);
    const double longitude = parts[1].trimmed().toDouble(&longitudeOk);
    if (!latitudeOk || !longitudeOk || std::fabs(latitude) > 90 || std::fabs(longitude) > 180)
        return std::nullopt;
    return std::pair{latitude, longitude};
}

namespace {

std::vector<Option> cwopOptions()
{
    return {{QStringLiteral("cwop-position"), QStringLiteral("LAT,LON"),
             QStringLiteral("The station's latitude and longitude in degrees (north and east positive), which CWOP's "
                            "reports carry.")}};
}

QString readCwop(const Settings &settings, UploadSettings &upload)
{
    const QString position = QStringLiteral("cwop-position");
    if (!IsAprsStationId(upload.station))
        return settings.located(QStringLiteral("cwop"),
                                QStringLiteral("--cwop takes a CWOP number (CW1234) or a callsign with its SSID (OK1ABC-13)"));
    if (!settings.isSet(position))
        return settings.located(QStringLiteral("cwop"),
                                QStringLiteral("--cwop needs --cwop-position LAT,LON: a weather report carries the station's position"));
    upload.position = ParsePosition(settings.value(position));
    if (!upload.position)
        return settings.located(position, QStringLiteral("--cwop-position takes LAT,LON in degrees: '%1' isn't").arg(settings.value(position)));
    return {};
}

// A CWOP number logs in with passcode -1.
std::optional<QByteArray> cwopNumbersPasscode(const QString &station)
{
    return IsCwopNumber(station) ? std::optional<QByteArray>("-1") : std::nullopt;
}

} // namespace

const UploadNetworkEntry CwopNetwork{
    "CWOP", "cwop", "cwop-passcode-file", "WINDLOG_CWOP_PASSCODE", "cwop-passcode", "WINDLOG_CWOP_SERVER",
    "the callsign's APRS-IS passcode", "STATION_ID", UploadNetwork::Transport::AprsIs, cwopOptions, readCwop,
    cwopNumbersPasscode,
    [](const UploadSettings &settings, const QByteArray &secret) -> std::unique_ptr<UploadNetwork> {
        return std::make_unique<Cwop>(settings.station, secret, settings.position.value_or(std::pair{0.0, 0.0}));
    },
};
