#pragma once

#include "QualityFlags.h"

#include <cstdint>
#include <deque>
#include <optional>

struct WindRecord;

// The bounds of the quality tests. The defaults are the screening criteria
// of NREL's Wind Resource Assessment Handbook (AWS Scientific, 1997) for
// 10-minute data, where it has them, and windlog's plausible speed for the
// mean.
struct QualityBounds
{
    double meanMax = 75; // m/s
    double sigmaMax = 3; // m/s: the handbook's 0 < σ < 3 m/s
    double stepMax = 5; // m/s from one mean to the next: its "1 h change < 5 m/s"
    double stuckHours = 3; // a mean that changes less than stuckChange for this long is stuck
    double stuckChange = 0.1; // m/s
    double seizedHours = 6; // a mean under seizedSpeed for this long: a seized cup
    double seizedSpeed = 0.01; // m/s
    double availabilityMin = 0.9; // the handbook's data recovery of 90 %
};

// The tests on a series of periods, one after another: those that need
// only the period (range, relation, availability, counting held up, windows
// left out) and those that need the periods before it (a step from the mean
// before, a mean that hasn't moved for hours). A stuck run is flagged from
// the period in which it reaches its length, and on while it lasts.
class QualityScreen
{
public:
    // periodSeconds: the length of the periods screened.
    QualityScreen(const QualityBounds &bounds, int periodSeconds);

    // The flags of the next period; a period without a mean (no port) breaks
    // the runs. It starts a period's length before its time unless told (the
    // last one, written when windlog stops, ends early).
    QualityFlags screen(const WindRecord &record, std::optional<int64_t> periodStart = std::nullopt);
    // The last period screened was flagged stuck.
    bool stuck() const { return m_stuck; }
    // Its wind isn't to be shared: stuck, or its mean out of range.
    bool withheld() const { return m_stuck || m_meanOutOfRange; }

private:
    void breakRuns();
    bool seized(int64_t start, int64_t time, double mean);
    bool frozen(int64_t start, int64_t time, double mean);

    struct Mean
    {
        int64_t index = 0;
        int64_t start = 0; // the period's start, seconds since 1970
        double value = 0;
    };

    const QualityBounds m_bounds;
    const int m_periodSeconds;
    std::optional<Mean> m_previous;
    std::optional<int64_t> m_calmSince; // the start of a run of means under seizedSpeed
    // The means of the latest run that lie within stuckChange of each other,
    // as the running lowest and highest (each a queue of candidates).
    std::deque<Mean> m_lowest, m_highest;
    int64_t m_runFirst = 0; // the index of the run's first mean
    int64_t m_runStart = 0; // and its period's start
    int64_t m_next = 0;
    bool m_stuck = false;
    bool m_meanOutOfRange = false;
};
