#include "WindStatistics.h"

#include <algorithm>
#include <cmath>

void WindStatistics::addWindow(WindowStatus status, int32_t pulses, double speed)
{
    ++m_windows;
    m_status = std::max(m_status, status);
    if (status != WindowStatus::Ok) {
        m_consecutive = 0;
        return;
    }
    m_pulses += pulses;
    m_moments.add(speed);
    m_recent[m_next] = speed;
    m_next = (m_next + 1) % mean10Windows;
    m_consecutive = std::min(m_consecutive + 1, mean10Windows);

    if (const std::optional<double> mean3s = runningMean(gustWindows)) {
        m_gust = std::max(m_gust.value_or(*mean3s), *mean3s);
        m_lull = std::min(m_lull.value_or(*mean3s), *mean3s);
    }
}

void WindStatistics::addLeftOutWindow(LeftOut why)
{
    ++m_windows;
    m_heldUp += why == LeftOut::HeldUp;
    m_implausible += why == LeftOut::Implausible;
    breakRunningMeans();
}

// The mean of the latest `windows` windows, when they all measured.
std::optional<double> WindStatistics::runningMean(int windows) const
{
    if (m_consecutive < windows)
        return std::nullopt;
    double sum = 0;
    for (int back = 1; back <= windows; ++back)
        sum += m_recent[(m_next - back + mean10Windows) % mean10Windows];
    return sum / windows;
}

WindRecord WindStatistics::takeRecord(int64_t time)
{
    const WindRecord record = recordSoFar(time);
    m_windows = 0;
    m_status = WindowStatus::Ok;
    m_pulses = 0;
    m_heldUp = m_implausible = 0;
    m_moments = {};
    m_gust.reset();
    m_lull.reset();
    return record;
}

WindRecord WindStatistics::recordSoFar(int64_t time) const
{
    WindRecord record;
    record.time = time;
    record.status = m_status;
    record.seconds = static_cast<int>(m_moments.seconds);
    record.pulses = m_pulses;
    record.heldUpWindows = m_heldUp;
    record.implausibleWindows = m_implausible;
    record.mean = m_moments.mean();
    record.sigma = m_moments.sigma();
    record.minimum = m_moments.lowest;
    record.maximum = m_moments.highest;
    record.gust = m_gust;
    record.lull = m_lull;
    record.mean2 = runningMean(mean2Windows);
    record.mean10 = runningMean(mean10Windows);
    if (record.mean10)
        record.beaufort = BeaufortNumber(*record.mean10);
    return record;
}

namespace {

// A speed as records show it and the archive keeps it, in whole cm/s.
double asShown(double metresPerSecond)
{
    return static_cast<double>(std::llround(metresPerSecond * 100)) / 100;
}

// Of the speeds as the record shows them, so that a ratio read anywhere (the
// record file, the archive, a database) is the same, and is the ratio of the
// two numbers beside it.
std::optional<double> overMean(const std::optional<double> &value, const WindRecord &record)
{
    if (!value || !record.mean || asShown(*record.mean) < lowestMeanForRatios)
        return std::nullopt;
    return asShown(*value) / asShown(*record.mean);
}

} // namespace

std::optional<double> TurbulenceIntensity(const WindRecord &record)
{
    return overMean(record.sigma, record);
}

std::optional<double> GustFactor(const WindRecord &record)
{
    return overMean(record.gust, record);
}

int BeaufortNumber(double metresPerSecond)
{
    // The upper limit of each number but the last, in tenths of m/s.
    static constexpr std::array<int, 12> upperTenths = {2, 15, 33, 54, 79, 107, 138, 171, 207, 244, 284, 326};
    const auto tenths = static_cast<int64_t>(std::llround(metresPerSecond * 10));
    return static_cast<int>(std::lower_bound(upperTenths.begin(), upperTenths.end(), tenths) - upperTenths.begin());
}
