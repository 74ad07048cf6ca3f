#pragma once

#include "CountedWindow.h"
#include "QualityFlags.h"
#include "SpeedMoments.h"

#include <array>
#include <cstdint>
#include <optional>

// One record: the statistics of the counting windows that ended in a period.
struct WindRecord
{
    int64_t time = 0; // the period's end, in seconds since 1970 (UTC)
    WindowStatus status = WindowStatus::Ok; // the worst of its windows
    int seconds = 0; // the windows that measured
    int64_t pulses = 0; // their pulses
    // Speeds in m/s; empty where there is nothing to compute them from.
    std::optional<double> mean, gust, lull, mean2, mean10;
    std::optional<int> beaufort;
    // The spread of the measured one-second speeds: their standard deviation,
    // the lowest and the highest.
    std::optional<double> sigma, minimum, maximum;
    // The measured seconds over the period's length; none where the length
    // isn't known (a network's interval, an older record).
    std::optional<double> availability;
    int heldUpWindows = 0, implausibleWindows = 0; // of its windows left out
    QualityFlags flags = 0; // what the quality tests found
};

// Below this mean, σ and the gust are mostly the cups starting and stopping:
// turbulence intensity and the gust factor are left empty.
constexpr double lowestMeanForRatios = 1.0; // m/s

// Turbulence intensity, σ over the mean; none below lowestMeanForRatios.
std::optional<double> TurbulenceIntensity(const WindRecord &record);
// The gust over the period's own mean; none below lowestMeanForRatios.
std::optional<double> GustFactor(const WindRecord &record);

// Turns one-second windows, one after another, into records: the mean of
// their speeds (each converted by the calibration), the highest and lowest
// 3-second mean, and the running 2- and 10-minute means. Running means are
// taken over consecutive windows that measured; a window that didn't breaks
// them.
class WindStatistics
{
public:
    static constexpr int gustWindows = 3; // the 3-second mean of gusts and lulls
    static constexpr int mean2Windows = 120;
    static constexpr int mean10Windows = 600;

    // The next window, in the period under way; its pulses and speed count
    // only when it measured (Ok).
    void addWindow(WindowStatus status, int32_t pulses, double speed);
    // A window of the period under way that is left out: held up, or
    // implausible. No measured second.
    enum class LeftOut { HeldUp, Implausible, Other };
    void addLeftOutWindow(LeftOut why = LeftOut::Other);
    // Windows that never came (dropped on the way): the running means
    // start again.
    void breakRunningMeans() { m_consecutive = 0; }
    bool periodEmpty() const { return m_windows == 0; }
    // The record of the period under way, stamped `time`; the next window
    // starts a new period. The running means carry on across.
    WindRecord takeRecord(int64_t time);
    // The same, the period going on.
    WindRecord recordSoFar(int64_t time) const;

    // The mean of the last 3 windows, when they all measured.
    std::optional<double> latestGustMean() const { return runningMean(gustWindows); }

private:
    std::optional<double> runningMean(int windows) const;

    // The last windows' speeds, as a ring, and how many of the latest windows
    // measured one after another.
    std::array<double, mean10Windows> m_recent{};
    int m_next = 0;
    int m_consecutive = 0;

    // The period under way.
    int m_windows = 0;
    WindowStatus m_status = WindowStatus::Ok;
    int64_t m_pulses = 0;
    int m_heldUp = 0, m_implausible = 0;
    SpeedMoments m_moments; // of the measured windows' speeds
    std::optional<double> m_gust, m_lull; // the highest and lowest 3-second mean
};

// The Beaufort number of a mean speed in m/s: the speed rounded to 0.1 m/s, in
// the WMO's table (0 up to 0.2 m/s, 1 up to 1.5, ..., 12 from 32.7).
int BeaufortNumber(double metresPerSecond);
