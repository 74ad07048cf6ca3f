#include "QualityScreen.h"

#include "WindStatistics.h"

#include <cmath>

namespace {

// Values written with two decimals compare within this.
constexpr double tolerance = 0.005;

} // namespace

QualityScreen::QualityScreen(const QualityBounds &bounds, int periodSeconds)
    : m_bounds(bounds), m_periodSeconds(periodSeconds)
{
}

QualityFlags QualityScreen::screen(const WindRecord &record, std::optional<int64_t> periodStart)
{
    QualityFlags flags = 0;
    if (record.availability && *record.availability < m_bounds.availabilityMin)
        SetFlag(flags, QualityFlag::Short);
    if (record.heldUpWindows > 0)
        SetFlag(flags, QualityFlag::HeldUp);
    if (record.implausibleWindows > 0)
        SetFlag(flags, QualityFlag::Implausible);
    m_stuck = false;
    m_meanOutOfRange = false;
    if (!record.mean || record.status != WindowStatus::Ok) {
        breakRuns();
        return flags;
    }
    const double mean = *record.mean;
    const int64_t start = periodStart.value_or(record.time - m_periodSeconds);
    if (m_previous && start != m_previous->start + m_periodSeconds) // periods missing in between
        breakRuns();
    m_meanOutOfRange = mean > m_bounds.meanMax;
    if (m_meanOutOfRange || (record.sigma && *record.sigma > m_bounds.sigmaMax))
        SetFlag(flags, QualityFlag::Range);
    // A 3-second gust is comparable with the mean of a minute or more; in a
    // shorter period it reaches back into the one before.
    const bool comparable = record.seconds >= 60;
    if (comparable && ((record.gust && *record.gust + tolerance < mean) || (record.lull && *record.lull > mean + tolerance)))
        SetFlag(flags, QualityFlag::Relation);
    if (m_previous && std::abs(mean - m_previous->value) > m_bounds.stepMax)
        SetFlag(flags, QualityFlag::Step);
    m_previous = Mean{m_next, start, mean};
    // Both runs go on with every mean: | rather than ||.
    m_stuck = seized(start, record.time, mean) | frozen(start, record.time, mean);
    if (m_stuck)
        SetFlag(flags, QualityFlag::Stuck);
    ++m_next;
    return flags;
}

void QualityScreen::breakRuns()
{
    m_previous.reset();
    m_calmSince.reset();
    m_lowest.clear();
    m_highest.clear();
}

// Means under seizedSpeed, one after another, for seizedHours.
bool QualityScreen::seized(int64_t start, int64_t time, double mean)
{
    if (mean >= m_bounds.seizedSpeed) {
        m_calmSince.reset();
        return false;
    }
    if (!m_calmSince)
        m_calmSince = start;
    return double(time - *m_calmSince) >= m_bounds.seizedHours * 3600;
}

// The longest run of means that ends with this one and lies within
// stuckChange of each other, kept as the queues of a sliding minimum and
// maximum; stuck when it is stuckHours long. Calms are seized()'s.
bool QualityScreen::frozen(int64_t start, int64_t time, double mean)
{
    if (mean < m_bounds.seizedSpeed) {
        m_lowest.clear();
        m_highest.clear();
        return false;
    }
    const Mean latest{m_next, start, mean};
    if (m_lowest.empty()) {
        m_runFirst = latest.index;
        m_runStart = latest.start;
    }
    while (!m_lowest.empty() && m_lowest.back().value >= mean)
        m_lowest.pop_back();
    m_lowest.push_back(latest);
    while (!m_highest.empty() && m_highest.back().value <= mean)
        m_highest.pop_back();
    m_highest.push_back(latest);
    // Take the oldest means off the run until the rest lie within the bound.
    while (m_highest.front().value - m_lowest.front().value >= m_bounds.stuckChange - 1e-9) {
        const Mean older = m_highest.front().index < m_lowest.front().index ? m_highest.front() : m_lowest.front();
        m_runFirst = older.index + 1;
        if (m_highest.front().index < m_runFirst)
            m_highest.pop_front();
        if (m_lowest.front().index < m_runFirst)
            m_lowest.pop_front();
        // Periods follow one another: the run starts with the one after.
        m_runStart = older.start + m_periodSeconds;
    }
    return double(time - m_runStart) >= m_bounds.stuckHours * 3600;
}
