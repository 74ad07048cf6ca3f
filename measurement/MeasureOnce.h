#pragma once

#include "PortEntries.h"
#include "Reading.h"
#include "Toolkit.h"

// The length of the counting window, by the Port library's clock.
constexpr int32_t countingWindowMilliseconds = 1000;

// One measurement cycle: counts the rises of the CTS line during the counting
// window, at raised priority, handing the toolkit its pending events after
// every sample, and turns the count into the two speeds and their texts.
Reading MeasureOnce(const PortEntries &port, ProcessPendingEventsFunction processPendingEvents);

// The speeds and texts for a pulse count.
Reading ReadingForCount(int32_t pulseCount);
