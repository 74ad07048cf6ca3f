#include "Simulation.h"

#include "Environment.h"
#include "PortSettings.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>
#include <thread>
#include <utility>

namespace {

std::string_view environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

} // namespace

Simulation::Simulation()
    : m_defaultSeed(std::random_device()())
{
    if (const char *path = std::getenv("PORTSIM_TRACE"); path && *path)
        m_trace = std::fopen(path, "a");
}

Simulation::~Simulation()
{
    traceWindowEnd();
    if (m_trace)
        std::fclose(m_trace);
}

Simulation::PortState Simulation::configuredState(int portNumber) const
{
    if (portNumber != 1 && portNumber != 2)
        return PortState::Missing;
    if (const auto delay = environmentNumber<int64_t>("PORTSIM_FREE_AFTER_MS");
        delay && std::chrono::steady_clock::now() - m_loadedAt >= std::chrono::milliseconds(*delay))
        return PortState::Free;
    const std::string_view state = environment(portNumber == 1 ? "PORTSIM_COM1" : "PORTSIM_COM2");
    if (state == "taken")
        return PortState::Taken;
    if (state == "missing")
        return PortState::Missing;
    return PortState::Free;
}

Wind Simulation::configuredWind(uint32_t defaultSeed)
{
    if (const auto speed = environmentNumber<double>("PORTSIM_WIND"); speed && *speed >= 0)
        return Wind::steady(*speed);
    return Wind::gusty(environmentNumber<uint32_t>("PORTSIM_SEED").value_or(defaultSeed));
}

std::optional<std::chrono::milliseconds> Simulation::configuredUnplugDelay()
{
    if (const auto delay = environmentNumber<int64_t>("PORTSIM_UNPLUG_AFTER_MS"); delay && *delay >= 0)
        return std::chrono::milliseconds(*delay);
    return std::nullopt;
}

double Simulation::configuredBounceSeconds()
{
    const auto microseconds = environmentNumber<int64_t>("PORTSIM_BOUNCE_US");
    return microseconds && *microseconds > 0 ? *microseconds * 1e-6 : 0;
}

std::optional<Simulation::PulseTrain> Simulation::configuredPulseTrain()
{
    const auto rate = environmentNumber<double>("PORTSIM_PULSE_RATE_HZ");
    const auto width = environmentNumber<double>("PORTSIM_PULSE_WIDTH_US");
    if (!rate || !width || *rate <= 0 || *width <= 0)
        return std::nullopt;
    return PulseTrain{static_cast<int64_t>(1e9 / *rate), static_cast<int64_t>(*width * 1e3)};
}

int16_t Simulation::open(const char *settings)
{
    // Like the real library: the port open before is closed first.
    m_openPort = 0;
    m_lastWindowEnd.reset();
    const auto parsed = parsePortSettings(settings);
    const PortState state = parsed ? configuredState(parsed->portNumber) : PortState::Missing;
    if (state != PortState::Free) {
        // Like the real library, each failure is told once until a port opens.
        const std::string failure = !parsed ? std::string("settings not understood")
            : "COM" + std::to_string(parsed->portNumber) + (state == PortState::Taken ? ": taken" : ": missing");
        if (m_reportedFailures.insert(failure).second)
            std::fprintf(stderr, "Port (simulated): %s\n", failure.c_str());
    } else {
        m_openPort = parsed->portNumber;
        m_reportedFailures.clear();
        m_openedAt = std::chrono::steady_clock::now();
        m_unplugAfter = configuredUnplugDelay();
        if (const auto hang = environmentNumber<int64_t>("PORTSIM_HANG_AFTER_MS"); hang && *hang >= 0)
            m_hangAfter = std::chrono::milliseconds(*hang);
        m_wind = configuredWind(m_defaultSeed);
        m_pulseTrain = configuredPulseTrain();
        m_bounceSeconds = configuredBounceSeconds();
        m_burstWindow = environmentNumber<int64_t>("PORTSIM_BURST_WINDOW");
        m_windowsStarted = 0;
        m_debounce = Debounce::fromEnvironment();
        m_dtr = false;
        m_loopback = environment("PORTSIM_LOOPBACK") == "1";
        m_rts = false;
        const std::string_view counter = environment("PORTSIM_DRIVER_COUNTER");
        m_driverCounter = counter == "1" ? DriverCounter::Counting
            : counter == "still"         ? DriverCounter::Still
                                         : DriverCounter::None;
        m_driverRises = 0;
        m_driverCountedTo = m_openedAt;
        m_lastDriverRead.reset();
        m_windowEndRead.reset();
    }
    trace("OPENCOM %.32s -> %d", settings ? settings : "(null)", m_openPort);
    return static_cast<int16_t>(m_openPort);
}

void Simulation::close()
{
    traceWindowEnd();
    m_openPort = 0;
    trace("CLOSECOM");
}

void Simulation::setDtr(int16_t level)
{
    if (m_openPort) {
        countDriverRises(std::chrono::steady_clock::now());
        m_dtr = level != 0;
    }
    trace("DTR %d", level);
}

void Simulation::setRts(int16_t level)
{
    if (m_openPort && m_loopback) {
        if (level && !m_rts && m_driverCounter == DriverCounter::Counting)
            ++m_driverRises;
        m_rts = level != 0;
    }
    trace("RTS %d", level);
}

void Simulation::setTxd(int16_t level)
{
    trace("TXD %d", level);
}

bool Simulation::unplugged(std::chrono::steady_clock::time_point now) const
{
    return m_unplugAfter && now - m_openedAt >= *m_unplugAfter;
}

double Simulation::secondsBetween(std::chrono::steady_clock::time_point from,
                                  std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The wind's own time at a moment: from the clock's restart for a steady
// wind, whose pulses are locked to it, else from the library's loading.
double Simulation::windSeconds(std::chrono::steady_clock::time_point at) const
{
    return secondsBetween(m_wind.lockedToClockRestart() ? m_clock.startedAt() : m_loadedAt, at);
}

int64_t Simulation::nanoseconds(std::chrono::steady_clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// The line as the sensor makes it, without any chatter: by the plain pulse
// train when one is set (rising at whole multiples of its period), else by
// the wind.
bool Simulation::lineHigh(std::chrono::steady_clock::time_point at) const
{
    if (m_pulseTrain)
        return nanoseconds(at) % m_pulseTrain->periodNanoseconds < m_pulseTrain->widthNanoseconds;
    return m_wind.lineHigh(windSeconds(at));
}

// The rises of that line after one moment, up to and including another.
long Simulation::risesAfter(std::chrono::steady_clock::time_point from,
                            std::chrono::steady_clock::time_point to) const
{
    if (m_pulseTrain)
        return nanoseconds(to) / m_pulseTrain->periodNanoseconds - nanoseconds(from) / m_pulseTrain->periodNanoseconds;
    return m_wind.risesBetween(windSeconds(from), windSeconds(to)) - (lineHigh(from) ? 1 : 0);
}

// Whether the sensor's contact is closed now: the line, with the chatter of a
// reed contact for a while after each closure of the wind's pulses (40 us
// closed, 40 us open, and so on).
bool Simulation::contactClosed(std::chrono::steady_clock::time_point now) const
{
    // Interference: the line rises 500 times a second, whatever the wind.
    if (inBurst())
        return nanoseconds(now) % 2'000'000 < 1'000'000;
    if (!lineHigh(now))
        return false;
    if (m_pulseTrain || m_bounceSeconds == 0)
        return true;
    const double sinceClosing = m_wind.secondsSinceRise(windSeconds(now));
    constexpr double chatter = 40e-6;
    return sinceClosing >= m_bounceSeconds || static_cast<int64_t>(sinceClosing / chatter) % 2 == 0;
}

// The sensor is powered from DTR: with DTR off, or no port, the line stays low.
int16_t Simulation::cts()
{
    if (m_openPort && m_loopback)
        return m_rts ? 1 : 0;
    if (!m_openPort || !m_dtr)
        return 0;
    const auto now = std::chrono::steady_clock::now(); // one clock reading per sample
    if (unplugged(now))
        return 0;
    // A driver whose call never returns: the calling thread hangs here.
    while (m_hangAfter && now - m_openedAt >= *m_hangAfter)
        std::this_thread::sleep_for(std::chrono::hours(1));
    m_lastSampleAt = now;
    bool high = contactClosed(now);
    if (m_debounce.enabled())
        high = m_debounce.filter(high, now);
    return high ? 1 : 0;
}

int16_t Simulation::status()
{
    const int status = !m_openPort ? 0 : unplugged(std::chrono::steady_clock::now()) ? -m_openPort : m_openPort;
    trace("PORTSTATUS -> %d", status);
    return static_cast<int16_t>(status);
}

// The driver counts from where it last did up to now: the rises while the
// sensor had power. Called before anything changes how the line moves (DTR,
// and the clock restart that a steady wind's pulses are locked to).
void Simulation::countDriverRises(std::chrono::steady_clock::time_point now)
{
    if (m_dtr && !m_loopback && !unplugged(now))
        m_driverRises += risesAfter(m_driverCountedTo, now);
    m_driverCountedTo = now;
}

// A caller may read the count again at once (while an edge is under way):
// the window ends at the last read before the next window starts.
int64_t Simulation::driverRises()
{
    if (!m_openPort || m_driverCounter == DriverCounter::None)
        return -1;
    const auto now = std::chrono::steady_clock::now();
    if (unplugged(now))
        return -1; // the device has gone, and its driver with it
    if (m_driverCounter == DriverCounter::Still)
        return 0;
    countDriverRises(now);
    m_windowEndRead = {now, m_driverRises};
    return m_driverRises;
}

// When the next window starts, or the port closes: the window that ended
// goes to the trace. A sampled one is written as sampled; else, one of the
// driver's count as long as from the read that started it, with the rises
// since.
void Simulation::traceWindowEnd()
{
    traceSampledWindow();
    if (!m_windowEndRead)
        return;
    if (m_lastDriverRead && !std::exchange(m_sampledWindowEnded, false)) {
        const long rises = static_cast<long>(m_windowEndRead->second - m_lastDriverRead->second);
        trace("WINDOW %.0f %ld %ld", secondsBetween(m_lastDriverRead->first, m_windowEndRead->first) * 1e6, rises,
              rises);
        m_lastWindowEnd = m_windowEndRead->first; // a sampled window after it carries on from here
    }
    m_lastDriverRead = std::exchange(m_windowEndRead, std::nullopt);
}

int16_t Simulation::driverCounting() const
{
    if (!m_openPort)
        return -2;
    return m_driverCounter == DriverCounter::None ? 0 : 1;
}

bool Simulation::inBurst() const
{
    return m_burstWindow && m_windowsStarted == *m_burstWindow && m_windowOpen;
}

void Simulation::restartClock()
{
    traceWindowEnd();
    if (m_openPort)
        countDriverRises(std::chrono::steady_clock::now());
    m_clock.restart();
    m_windowOpen = true;
    ++m_windowsStarted;
    trace("TIMEINIT");
    if (inBurst())
        trace("BURST");
}

int32_t Simulation::clockMilliseconds()
{
    const auto now = std::chrono::steady_clock::now();
    const int32_t milliseconds = Clock::milliseconds(now - m_clock.startedAt());
    if (m_windowOpen && milliseconds >= 1000) {
        m_windowOpen = false;
        if (m_trace) {
            const auto start = m_clock.startedAt();
            m_sampledWindow = SampledWindow{secondsBetween(start, now) * 1e6,
                                            risesAfter(start, now) + (lineHigh(start) ? 1 : 0)};
            // Beside a driver's count, the counter samples the line once more
            // where it reads the count, and the window ends there.
            if (m_driverCounter == DriverCounter::None)
                traceSampledWindow();
        }
    }
    return milliseconds;
}

// A counter that carries its reading on sees a rise at the first sample after
// it: the windows part at their last samples.
void Simulation::traceSampledWindow()
{
    if (!m_sampledWindow)
        return;
    const auto start = m_clock.startedAt();
    const auto lastSample = std::max(m_lastSampleAt, start);
    trace("WINDOW %.0f %ld %ld", m_sampledWindow->microseconds, m_sampledWindow->risesFromStart,
          m_lastWindowEnd ? risesAfter(*m_lastWindowEnd, lastSample)
                          : risesAfter(start, lastSample) + (lineHigh(start) ? 1 : 0));
    m_lastWindowEnd = lastSample;
    m_sampledWindow.reset();
    m_sampledWindowEnded = true;
}

void Simulation::setRealtime(int16_t flag)
{
    m_priority.apply(flag);
    trace("REALTIME %d", flag);
}

void Simulation::trace(const char *format, ...)
{
    if (!m_trace)
        return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(m_trace, format, arguments);
    va_end(arguments);
    std::fputc('\n', m_trace);
    // The program may end with _Exit: each line must be on disk at once.
    std::fflush(m_trace);
}
