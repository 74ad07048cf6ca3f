#pragma once

#include "UploadNetwork.h"
#include "UploadNetworkEntry.h"

#include <utility>

// The Citizen Weather Observer Program, through APRS-IS: every 5 minutes a
// short visit to a CWOP server (cwop.aprs.net:14580) with the login and one
// APRS weather report, whose readings reach NOAA's MADIS. The report carries
// the station's position, the mean wind as the position form writes it (no
// direction: ".../SSS", in mph) and the gust ("gGGG", mph), and every other
// field as missing. A CWOP station (CW1234) logs in with passcode -1; a
// licensed amateur's callsign with its own.
class Cwop final : public UploadNetwork
{
public:
    // position: latitude and longitude in degrees, north and east positive.
    Cwop(QString station, QByteArray passcode, std::pair<double, double> position);

    QString name() const override { return QStringLiteral("CWOP"); }
    QByteArray label() const override { return "cwop"; }
    int intervalSeconds() const override { return 300; }
    Transport transport() const override { return Transport::AprsIs; }
    // Its readings are taken as the weather now: none older than two
    // intervals, and the latest alone.
    int maximumAgeSeconds() const override { return 600; }
    bool latestOnly() const override { return true; }
    // CWOP asks for a report no more often than every 5 minutes.
    std::chrono::milliseconds minimumGap(int intervalSeconds) const override { return std::chrono::seconds(intervalSeconds); }
    QByteArray endpoint() const override { return "cwop.aprs.net:14580"; }
    QString publicPage() const override { return QStringLiteral("https://www.findu.com/cgi-bin/wxpage.cgi?call=%1").arg(m_station); }
    UploadRequest request(const WindRecord &record, int intervalSeconds, const QByteArray &endpoint) const override;
    UploadOutcome judge(const UploadAnswer &answer, const UploadAttempt &attempt) const override;

protected:
    QString refusal() const override { return QStringLiteral("CWOP's server didn't verify the station's passcode"); }

private:
    const std::pair<double, double> m_position;
};

// Whether an id is a CWOP number (CW1234, DW1234, EW1234, FW1234), which
// logs in without a passcode of its own.
bool IsCwopNumber(const QString &station);
// Whether an id can be an APRS station's: up to 6 letters and digits and an
// optional SSID (-0 to -15), as CWOP numbers and callsigns are.
bool IsAprsStationId(const QString &station);
// --cwop-position: "LAT,LON" in degrees, north and east positive.
std::optional<std::pair<double, double>> ParsePosition(const QString &text);
// A latitude and longitude as APRS writes them: "4903.50N/07201.75W".
QByteArray AprsPosition(double latitude, double longitude);
// The report's weather part: "_.../008g012t...r...p...P...h..b.....".
QByteArray AprsWeather(const WindRecord &record);

// Its names, settings (the station's position as well) and maker, for the registry.
extern const UploadNetworkEntry CwopNetwork;
