#include "WindStatistics.h"

#include <algorithm>
#include <cmath>

void WindStatistics::addWindow(WindowStatus status, int32_t pulses)
{
    ++m_windows;
    m_status = std::max(m_status, status);
    if (status != WindowStatus::Ok) {
        m_consecutive = 0;
        return;
    }
    ++m_measured;
    m_pulses += pulses;
    m_recent[m_next] = pulses;
    m_next = (m_next + 1) % mean10Windows;
    m_consecutive = std::min(m_consecutive + 1, mean10Windows);

    if (m_consecutive >= gustWindows) {
        int64_t sum = 0;
        for (int back = 1; back <= gustWindows; ++back)
            sum += m_recent[(m_next - back + mean10Windows) % mean10Windows];
        m_gustPulses = std::max(m_gustPulses.value_or(sum), sum);
        m_lullPulses = std::min(m_lullPulses.value_or(sum), sum);
    }
}

void WindStatistics::addHeldUpWindow()
{
    ++m_windows;
    breakRunningMeans();
}

// The mean of the latest `windows` windows, when they all measured.
std::optional<double> WindStatistics::runningMean(int windows) const
{
    if (m_consecutive < windows)
        return std::nullopt;
    int64_t sum = 0;
    for (int back = 1; back <= windows; ++back)
        sum += m_recent[(m_next - back + mean10Windows) % mean10Windows];
    return static_cast<double>(sum) * m_factor / windows;
}

std::optional<double> WindStatistics::gustSoFar() const
{
    if (!m_gustPulses)
        return std::nullopt;
    return static_cast<double>(*m_gustPulses) * m_factor / gustWindows;
}

WindRecord WindStatistics::takeRecord(int64_t time)
{
    const WindRecord record = recordSoFar(time);
    m_windows = 0;
    m_status = WindowStatus::Ok;
    m_measured = 0;
    m_pulses = 0;
    m_gustPulses.reset();
    m_lullPulses.reset();
    return record;
}

WindRecord WindStatistics::recordSoFar(int64_t time) const
{
    WindRecord record;
    record.time = time;
    record.status = m_status;
    record.seconds = m_measured;
    record.pulses = m_pulses;
    if (m_measured > 0)
        record.mean = static_cast<double>(m_pulses) * m_factor / m_measured;
    record.gust = gustSoFar();
    if (m_lullPulses)
        record.lull = static_cast<double>(*m_lullPulses) * m_factor / gustWindows;
    record.mean2 = runningMean(mean2Windows);
    record.mean10 = runningMean(mean10Windows);
    if (record.mean10)
        record.beaufort = BeaufortNumber(*record.mean10);
    return record;
}

int BeaufortNumber(double metresPerSecond)
{
    // The upper limit of each number but the last, in tenths of m/s.
    static constexpr std::array<int, 12> upperTenths = {2, 15, 33, 54, 79, 107, 138, 171, 207, 244, 284, 326};
    const auto tenths = static_cast<int64_t>(std::llround(metresPerSecond * 10));
    return static_cast<int>(std::lower_bound(upperTenths.begin(), upperTenths.end(), tenths) - upperTenths.begin());
}
