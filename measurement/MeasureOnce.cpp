#include "MeasureOnce.h"

#include "NumberText.h"

namespace {

// Counts the rises until the window has run out; `lastReading` comes in as
// the reading to compare the first sample with and goes out as the last one.
// A template, so that the window's cycle calls its event processing through
// a plain function pointer.
template <typename BetweenSamples>
int32_t CountRises(const PortEntries &port, const BetweenSamples &processPendingEvents, int16_t &lastReading)
{
    int32_t pulseCount = 0;
    int16_t previous = lastReading; // a local: the loop keeps it in a register
    while (port.TIMEREAD() < countingWindowMilliseconds) {
        const int16_t current = port.CTS();
        if (current > previous)
            ++pulseCount;
        previous = current;
        processPendingEvents();
    }
    lastReading = previous;
    return pulseCount;
}

template <typename BetweenSamples>
Reading Measure(const PortEntries &port, const BetweenSamples &betweenSamples, int16_t &lastReading)
{
    port.REALTIME(-1);
    port.TIMEINIT();
    const int32_t pulseCount = CountRises(port, betweenSamples, lastReading);
    port.REALTIME(0);
    return ReadingForCount(pulseCount);
}

} // namespace

Reading MeasureOnce(const PortEntries &port, ProcessPendingEventsFunction processPendingEvents)
{
    int16_t noReadingYet = 0; // compares as 0
    return Measure(port, processPendingEvents, noReadingYet);
}

Reading MeasureOnce(const PortEntries &port, const std::function<void()> &betweenSamples, int16_t &lastReading)
{
    return Measure(port, betweenSamples, lastReading);
}

Reading ReadingForCount(int32_t pulseCount)
{
    Reading reading;
    reading.pulseCount = pulseCount;
    // 30 / 60: two pulses in the one-second window make 1 m/s.
    reading.metresPerSecond = static_cast<double>(int64_t{pulseCount} * 30) / 60;
    reading.kilometresPerHour = reading.metresPerSecond * 3600 / 1000;
    reading.metresPerSecondText = NumberText(reading.metresPerSecond) + QStringLiteral(" m/s");
    reading.kilometresPerHourText = NumberText(reading.kilometresPerHour) + QStringLiteral(" km/hod");
    return reading;
}
