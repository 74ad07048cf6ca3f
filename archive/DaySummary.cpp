#include "DaySummary.h"

#include "JsonText.h"
#include "RecordFormat.h"
#include "WindStatistics.h"

#include <algorithm>
#include <cmath>

int SpeedBin(double metresPerSecond)
{
    return std::clamp(static_cast<int>(std::floor(metresPerSecond)), 0, speedBins - 1);
}

void DaySummary::addSpeed(double speed, int64_t secondsAtIt)
{
    seconds += secondsAtIt;
    speedSum += speed * double(secondsAtIt);
    squareSum += speed * speed * double(secondsAtIt);
    cubeSum += speed * speed * speed * double(secondsAtIt);
    histogram[std::size_t(SpeedBin(speed))] += uint32_t(secondsAtIt);
}

namespace {

// The higher peak; the earlier one of two equal.
void keepHigher(std::optional<Peak> &kept, const Peak &peak)
{
    if (!kept || peak.speed > kept->speed || (peak.speed == kept->speed && peak.time < kept->time))
        kept = peak;
}

} // namespace

void DaySummary::addGust(double speed, int64_t time)
{
    keepHigher(gust, {speed, time});
}

void DaySummary::addMean10(double speed, int64_t time)
{
    keepHigher(mean10, {speed, time});
}

void DaySummary::addLull(double speed)
{
    lull = std::min(lull.value_or(speed), speed);
}

void DaySummary::merge(const DaySummary &other)
{
    records += other.records;
    seconds += other.seconds;
    pulses += other.pulses;
    speedSum += other.speedSum;
    squareSum += other.squareSum;
    cubeSum += other.cubeSum;
    if (other.gust)
        keepHigher(gust, *other.gust);
    if (other.mean10)
        keepHigher(mean10, *other.mean10);
    if (other.lull)
        addLull(*other.lull);
    for (std::size_t bin = 0; bin < histogram.size(); ++bin)
        histogram[bin] += other.histogram[bin];
    importedSeconds += other.importedSeconds;
}

void DaySummary::withdraw(const DaySummary &part)
{
    records -= part.records;
    seconds -= part.seconds;
    pulses -= part.pulses;
    speedSum -= part.speedSum;
    squareSum -= part.squareSum;
    cubeSum -= part.cubeSum;
    for (std::size_t bin = 0; bin < histogram.size(); ++bin)
        histogram[bin] -= std::min(histogram[bin], part.histogram[bin]);
    importedSeconds -= part.importedSeconds;
}

std::optional<double> DaySummary::mean() const
{
    if (seconds == 0)
        return std::nullopt;
    return speedSum / double(seconds);
}

QByteArray DaySummaryJson(const DaySummary &summary, const QByteArray &period)
{
    const auto speed = [](const std::optional<Peak> &peak) {
        return peak ? std::optional<double>(peak->speed) : std::nullopt;
    };
    const auto time = [](const std::optional<Peak> &peak) {
        return peak ? std::optional<QByteArray>(UtcTimeText(peak->time)) : std::nullopt;
    };
    const std::optional<double> mean = summary.mean();
    JsonObjectText object;
    object.text("period", period)
        .number("records", summary.records)
        .number("seconds", summary.seconds)
        .number("pulses", summary.pulses)
        .number("mean", mean, 2)
        .number("gust", speed(summary.gust), 2)
        .text("gustTime", time(summary.gust))
        .number("mean10", speed(summary.mean10), 2)
        .text("mean10Time", time(summary.mean10))
        .number("lull", summary.lull, 2)
        .json("beaufort", mean ? QByteArray::number(BeaufortNumber(*mean)) : QByteArray("null"))
        .number("windRunKm", summary.windRunKm(), 1)
        .number("importedSeconds", summary.importedSeconds);
    WindRecord spread; // what a record's ratios are worked out from
    spread.mean = mean;
    spread.sigma = summary.moments().sigma();
    object.number("sigma", spread.sigma, 2).number("ti", TurbulenceIntensity(spread), 3);
    return object.done();
}
