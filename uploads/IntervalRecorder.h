#pragma once

#include "Recorder.h"
#include "WindStatistics.h"

#include <cstdint>
#include <optional>

// A network's own intervals, whatever the records' period: the windows
// gathered into a record per interval, which ends on a whole multiple of the
// interval on the UTC clock, as the recorder's periods do. The interval under
// way at the start is left out: it began before the first window, and its
// mean, gust and lull would pass for the whole interval's. The speeds are
// the recorder's; a window left out there (held up, implausible, or from a
// sensor that has long stopped turning, or whose last record was
// flagged stuck or its mean out of range) is left out here.
class IntervalRecorder
{
public:
    explicit IntervalRecorder(int intervalSeconds);

    // The next window; the record of the interval it closes, if it closes one.
    std::optional<WindRecord> add(const MeasuredWindow &window);
    // The end of the first whole interval, once the first window has come.
    std::optional<int64_t> firstWholeEnd() const { return m_firstWholeEnd; }

private:
    const int m_interval;
    WindStatistics m_statistics;
    int64_t m_nextSequence = 0;
    int64_t m_intervalEnd = 0; // seconds since 1970, UTC
    bool m_started = false; // a whole interval is under way
    std::optional<int64_t> m_firstWholeEnd;
};
