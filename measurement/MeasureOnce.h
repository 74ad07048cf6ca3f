#pragma once

#include "PortEntries.h"
#include "Reading.h"
#include "Toolkit.h"

#include <functional>

// The length of the counting window, by the Port library's clock.
constexpr int32_t countingWindowMilliseconds = 1000;

// One measurement cycle: counts the rises of the CTS line during the counting
// window, at raised priority, handing the toolkit its pending events after
// every sample, and turns the count into the two speeds and their texts.
Reading MeasureOnce(const PortEntries &port, ProcessPendingEventsFunction processPendingEvents);

// The same for windows that follow each other without a pause: the first
// sample is compared with the last reading of the window before, which
// `lastReading` brings in and takes out (0 before the first window). A pulse
// that is high across the change of window then counts once, in the window in
// which it rose, instead of again in the next one. `betweenSamples` runs after
// every sample, as the event processing does in the window's cycle.
Reading MeasureOnce(const PortEntries &port, const std::function<void()> &betweenSamples, int16_t &lastReading);

// The speeds and texts for a pulse count.
Reading ReadingForCount(int32_t pulseCount);
