#pragma once

#include "Clock.h"
#include "Debounce.h"
#include "Priority.h"
#include "Wind.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <utility>

// A cup anemometer on COM1 or COM2, with no device behind it. It is set up
// through environment variables, read again at every opening of a port:
//   PORTSIM_COM1, PORTSIM_COM2  free (default), taken or missing
//   PORTSIM_FREE_AFTER_MS       ports taken or missing are free this long
//                               after the library is loaded
//   PORTSIM_WIND                gusty (default) or a steady speed in m/s
//   PORTSIM_SEED                seed of the gusty wind (random by default)
//   PORTSIM_UNPLUG_AFTER_MS     the adapter is pulled this long after opening
//   PORTSIM_BOUNCE_US           the contact bounces this long on each closure
//   PORTSIM_PULSE_RATE_HZ,      in place of the wind, a plain pulse train: this
//   PORTSIM_PULSE_WIDTH_US      many pulses a second, each this long, rising at
//                               whole multiples of the period on the steady clock
//   PORT_DEBOUNCE_US            as for the real library: the line is settled
//   PORTSIM_DRIVER_COUNTER      1: CTSRISES counts every rise of the line while
//                               DTR is on, as a driver with a counter of the
//                               line's changes would; still: it answers, but
//                               its count never moves (a 16550 whose
//                               modem-status interrupt is off); else it has
//                               none. CTSCOUNTING says 1 for either, with the
//                               driver "simulated", else 0
//   PORTSIM_LOOPBACK            1: a plug joins RTS to CTS in place of the
//                               sensor: CTS follows RTS, and the driver's
//                               count counts its rises
//   PORTSIM_TRACE               a file that gets one line per call, but for
//                               the CTS and TIMEREAD calls of the counting loop,
//                               and, when a counting window ends, a line
//                               "WINDOW <microseconds> <rises> <new rises>" with
//                               its true length, the rises the wind made in it
//                               (a line high at its start counting as one, as
//                               for a counter that starts afresh) and the rises
//                               after the last sample of the window before, up
//                               to its own last sample (for a counter that
//                               carries its last reading on); with the
//                               driver's count, the last CTSRISES call before
//                               a TIMEINIT (a count read again at once, while
//                               an edge is under way, moves it) ends such a
//                               window instead, with the rises since the one
//                               that ended the window before, unless a sampled
//                               window ended since (the driver's count read
//                               beside the samples, to check it): that one's
//                               line is written then; either line is written
//                               at the TIMEINIT, or when the port closes
class Simulation
{
public:
    Simulation();
    ~Simulation();

    int16_t open(const char *settings);
    void close();
    void setDtr(int16_t level);
    void setRts(int16_t level);
    void setTxd(int16_t level);
    int16_t cts();
    int16_t status();
    int64_t driverRises();
    int16_t driverCounting() const;
    void restartClock();
    int32_t clockMilliseconds();
    void setRealtime(int16_t flag);

private:
    enum class PortState { Free, Taken, Missing };

    PortState configuredState(int portNumber) const;
    static Wind configuredWind(uint32_t defaultSeed);
    static std::optional<std::chrono::milliseconds> configuredUnplugDelay();
    static double configuredBounceSeconds();
    struct PulseTrain
    {
        int64_t periodNanoseconds = 0;
        int64_t widthNanoseconds = 0;
    };
    static std::optional<PulseTrain> configuredPulseTrain();
    bool unplugged(std::chrono::steady_clock::time_point now) const;
    bool contactClosed(std::chrono::steady_clock::time_point now) const;
    bool inBurst() const;
    static double secondsBetween(std::chrono::steady_clock::time_point from,
                                 std::chrono::steady_clock::time_point to);
    double windSeconds(std::chrono::steady_clock::time_point at) const;
    static int64_t nanoseconds(std::chrono::steady_clock::time_point at);
    bool lineHigh(std::chrono::steady_clock::time_point at) const;
    long risesAfter(std::chrono::steady_clock::time_point from,
                    std::chrono::steady_clock::time_point to) const;
    void trace(const char *format, ...);
    void countDriverRises(std::chrono::steady_clock::time_point now);
    void traceSampledWindow();
    void traceWindowEnd();

    Clock m_clock;
    bool m_windowOpen = false; // from TIMEINIT to the first reading of 1000 ms
    std::optional<std::chrono::steady_clock::time_point> m_lastWindowEnd; // its last sample
    std::chrono::steady_clock::time_point m_lastSampleAt;
    Priority m_priority;
    const std::chrono::steady_clock::time_point m_loadedAt = std::chrono::steady_clock::now();
    uint32_t m_defaultSeed = 0;
    // The failures reported since an opening last succeeded: each once, though
    // a caller that tries COM2, then COM1, alternates between two.
    std::set<std::string> m_reportedFailures;

    int m_openPort = 0; // n of COMn, 0 when none is open
    std::chrono::steady_clock::time_point m_openedAt;
    std::optional<std::chrono::milliseconds> m_unplugAfter;
    std::optional<std::chrono::milliseconds> m_hangAfter; // CTS never returns after that
    Wind m_wind = Wind::steady(0);
    std::optional<PulseTrain> m_pulseTrain;
    double m_bounceSeconds = 0;
    std::optional<int64_t> m_burstWindow; // the counting window, from 1 after opening, full of interference
    int64_t m_windowsStarted = 0;
    Debounce m_debounce;
    bool m_dtr = false;
    bool m_loopback = false;
    bool m_rts = false;
    enum class DriverCounter { None, Counting, Still };
    DriverCounter m_driverCounter = DriverCounter::None;
    bool m_sampledWindowEnded = false; // since the driver's count was last read
    // A window sampled to its end whose WINDOW line is yet to be written:
    // its length and the rises from its start.
    struct SampledWindow
    {
        double microseconds;
        long risesFromStart;
    };
    std::optional<SampledWindow> m_sampledWindow;
    int64_t m_driverRises = 0;
    std::chrono::steady_clock::time_point m_driverCountedTo;
    using DriverRead = std::pair<std::chrono::steady_clock::time_point, int64_t>; // when, and the count
    std::optional<DriverRead> m_lastDriverRead; // where the last window of the trace ended
    std::optional<DriverRead> m_windowEndRead;  // read since, ending the window under way

    std::FILE *m_trace = nullptr;
};
