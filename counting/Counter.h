#pragma once

#include "ClockWatch.h"
#include "DriverCountCheck.h"
#include "Module1.h"
#include "PortEntries.h"
#include "SamplePacer.h"
#include "SensorPort.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include <QString>
#include <thread>

class WindowQueue;

// Counts the sensor's pulses where nothing else runs: a thread of its own, at
// a real-time priority where the system allows it, that owns the port from
// its opening to ShutDown, and counts one window of 1000 ms after another
// without a gap. Where the port's driver counts the line's changes itself,
// and its count has been seen to agree with sampling (DriverCountCheck), a
// window is the difference of that count at its two ends; elsewhere the line
// is sampled, the last reading carried from one window to the next. A port
// that can't show CTS at all is closed again and tried as a missing one. Each
// finished window goes to a WindowQueue, which never makes this thread wait,
// so that no output, however slow, costs a pulse.
class Counter
{
public:
    // A time without a sample within a window (or a driver's count read that
    // much after the window's end) past which the window counts as held up.
    // A sleeping sampler is late by a few ms now and then (bench/RESULTS.md);
    // a look-up, a stopped process or a stalled machine takes far longer.
    static constexpr std::chrono::milliseconds heldUpGap{100};

    // The port as chosen; ctsRises and ctsCounting, the library's
    // CTSRISES and CTSCOUNTING, may be nullptr (a library without them).
    Counter(const PortEntries &port, Module1::PortStatusFunction portStatus, Module1::CtsRisesFunction ctsRises,
            Module1::CtsCountingFunction ctsCounting, const PortChoice &choice, WindowQueue &windows);
    ~Counter();
    Counter(const Counter &) = delete;
    Counter &operator=(const Counter &) = delete;

    // Opens the port and counts on a thread of its own until `stopRequested`
    // (asked between two windows) says so; then the port is shut down and
    // the queue closed.
    void start(std::function<bool()> stopRequested);
    void join();

private:
    using Clock = std::chrono::steady_clock;
    struct Count
    {
        int32_t pulses = 0;
        Clock::duration longestGap{};
        bool unreadable = false;
    };

    void run();
    QString learnCounting();
    CountedWindow countWindow();
    Count countBySampling();
    Count countBesideDriver(CountedWindow &window);
    std::optional<Count> countByDriver();
    int64_t readCountAndLine(int32_t &sampledPulses);

    const PortEntries &m_port;
    Module1::CtsRisesFunction m_ctsRises;
    Module1::CtsCountingFunction m_ctsCounting;
    SensorPort m_sensor;
    WindowQueue &m_windows;
    std::function<bool()> m_stopRequested;
    std::thread m_thread;

    // The counting thread's alone.
    SamplePacer m_pacer;
    ClockWatch m_clock;
    std::function<void()> m_betweenSamples;
    int16_t m_lastReading = 0; // carried from window to window
    // The driver's count and the moment it was read at the end of the last
    // window, which are the next one's start; none once the port was opened
    // again or the count could not be read.
    std::optional<int64_t> m_lastRises;
    Clock::time_point m_lastRisesAt;
    int64_t m_nextSequence = 0;
    bool m_heldUpBefore = false;
    // How the open port's driver counts (CTSCOUNTING's answer), its name, and
    // whether its count has been seen to move with the line.
    int16_t m_counting = 0;
    QString m_driver;
    DriverCountCheck m_check;
    bool m_droppedTold = false;
};
