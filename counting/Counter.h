#pragma once

#include "Module1.h"
#include "PortEntries.h"
#include "SamplePacer.h"
#include "SensorPort.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

class WindowQueue;

// Counts the sensor's pulses where nothing else runs: a thread of its own
// that owns the port from its opening to ShutDown, and counts one window of
// 1000 ms after another without a gap, carrying the last reading from one to
// the next. It hands each finished window to a WindowQueue and never waits for
// whoever takes them, so that no output, however slow, costs a pulse. The
// priority that a window raises is this thread's alone.
class Counter
{
public:
    // A time without a sample within a window past which the window counts
    // as held up. A sleeping sampler is late by a few ms now and then
    // (bench/RESULTS.md: 17 ms at the longest); a look-up, a stopped process
    // or a stalled machine takes far longer.
    static constexpr std::chrono::milliseconds heldUpGap{100};

    // portNumber as for SensorPort.
    Counter(const PortEntries &port, Module1::PortStatusFunction portStatus, int portNumber, WindowQueue &windows);
    ~Counter();
    Counter(const Counter &) = delete;
    Counter &operator=(const Counter &) = delete;

    // Opens the port and counts on a thread of its own until `stopRequested`
    // (asked between two windows) says so; then the port is shut down and
    // the queue closed.
    void start(std::function<bool()> stopRequested);
    void join();

private:
    void run();
    CountedWindow countWindow();

    const PortEntries &m_port;
    SensorPort m_sensor;
    WindowQueue &m_windows;
    std::function<bool()> m_stopRequested;
    std::thread m_thread;

    // The counting thread's alone.
    SamplePacer m_pacer;
    std::function<void()> m_betweenSamples;
    int16_t m_lastReading = 0; // carried from window to window
    int64_t m_nextSequence = 0;
    bool m_heldUpBefore = false;
};
