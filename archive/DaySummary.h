#pragma once

#include "SpeedMoments.h"

#include <QByteArray>
#include <QDate>

#include <array>
#include <cstdint>
#include <optional>

// The one-second speeds of a span in bins of 1 m/s; the last bin takes
// everything from its lower edge up.
constexpr int speedBins = 60;
using SpeedHistogram = std::array<uint32_t, speedBins>;
int SpeedBin(double metresPerSecond);

// A highest speed and when it was reached (seconds since 1970, UTC).
struct Peak
{
    double speed = 0;
    int64_t time = 0;
};

// What a local day's wind came to, or the part of it that one record brings.
// Sums run over the measured seconds, so that the mean is time-weighted
// whatever the records' periods were.
struct DaySummary
{
    QDate day; // the station's local date
    int64_t records = 0;
    int64_t seconds = 0; // measured
    int64_t pulses = 0;
    double speedSum = 0; // m/s x s: the wind run in metres
    double squareSum = 0; // (m/s)^2 x s
    double cubeSum = 0; // (m/s)^3 x s: the power in the wind
    std::optional<Peak> gust; // the highest 3-second mean
    std::optional<Peak> mean10; // the highest 10-minute mean at a record's end
    std::optional<double> lull; // the lowest 3-second mean
    SpeedHistogram histogram{};
    // Seconds that came from imported record files: their histogram holds
    // each record's mean for its whole period, and their gust's time is the
    // end of the record's period.
    int64_t importedSeconds = 0;

    // `seconds` seconds at `speed` m/s.
    void addSpeed(double speed, int64_t seconds);
    void addGust(double speed, int64_t time);
    void addMean10(double speed, int64_t time);
    void addLull(double speed);
    void merge(const DaySummary &other);
    // Takes a part merged before out again: its sums and its seconds in the
    // histogram (the peaks are the archive's to find again).
    void withdraw(const DaySummary &part);

    std::optional<double> mean() const;
    // Its seconds' moments: σ exact from the windows, and from imported
    // records that have one.
    SpeedMoments moments() const { return {seconds, speedSum, squareSum, {}, {}}; }
    double windRunKm() const { return speedSum / 1000; }
};

// A summary as JSON, the one shape of the page's API and of windlog summary:
// its period ("2026-10-24", "2026-10" or "total"), the records, seconds and
// pulses it holds, the mean, gust, 10-minute mean and lull in m/s (null where
// none), the gust's and the 10-minute mean's times in UTC, its Beaufort
// number, the wind run, the seconds imported from record files, and the σ of
// its seconds and the turbulence intensity.
QByteArray DaySummaryJson(const DaySummary &summary, const QByteArray &period);
