#pragma once

#include "Module1.h"
#include "PortEntries.h"

#include <chrono>
#include <cstdint>
#include <optional>

// A train of pulses sent on RTS, for a plug that joins RTS to CTS.
struct PulseTrain
{
    int perSecond = 10;
    std::chrono::microseconds width{1000};
};

// What came back of a train: the pulses sent, the rises that sampling CTS
// saw, and the rises the driver counted over the same time (none where the
// port gives no count).
struct TrainCount
{
    int sent = 0;
    int sampled = 0;
    std::optional<int64_t> driver;
};

// Sends one second of the train on RTS and counts what comes back on CTS,
// both on one thread: each edge of RTS at its time, CTS read on a 600 µs grid
// between them, the driver's count read before the first pulse and after the
// last has had time to come back. RTS is off before and after.
TrainCount SendAndCount(const PortEntries &port, Module1::CtsRisesFunction ctsRises, const PulseTrain &train);
