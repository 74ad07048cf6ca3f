#include "SerialLines.h"

#include "DeviceCheck.h"
#include "PortSettings.h"

#include <cstdio>

SerialLines::SerialLines(Environment environment)
    : m_environment(std::move(environment))
{
}

void SerialLines::report(const std::string &what) const
{
    const std::string line = "Port: " + what;
    if (m_environment.report)
        m_environment.report(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

// A caller that tries again and again while a port is away (the recorder
// does, every few seconds) gets its reason once, not a line per attempt.
void SerialLines::reportFailedOpen(const std::string &what)
{
    if (m_reportedFailures.insert(what).second)
        report(what);
}

int16_t SerialLines::open(const char *settings)
{
    close(); // no descriptor outlives its port, however often the user switches
    const auto parsed = parsePortSettings(settings);
    if (!parsed) {
        reportFailedOpen("settings not understood; expected COMn,baud,parity,data bits,stop bits");
        return 0;
    }
    const std::string path = devicePathFor(parsed->portNumber);
    const std::string name = "COM" + std::to_string(parsed->portNumber) + " (" + path + ")";
    if (const auto refusal = refusalFor(path, m_environment.consoleListFile)) {
        reportFailedOpen(name + ": " + *refusal);
        return 0;
    }
    std::string error;
    m_device = m_environment.open(path, *parsed, error);
    if (!m_device) {
        reportFailedOpen(name + ": " + error);
        return 0;
    }
    m_name = name;
    m_path = path;
    m_portNumber = static_cast<int16_t>(parsed->portNumber);
    m_reportedFailures.clear();
    m_debounce = Debounce::fromEnvironment();
    return static_cast<int16_t>(parsed->portNumber);
}

int16_t SerialLines::status() const
{
    if (!m_device)
        return 0;
    return m_gone ? static_cast<int16_t>(-m_portNumber) : m_portNumber;
}

void SerialLines::chooseCounting()
{
    if (m_counting)
        return;
    m_driver = ttyDriverName(m_path);
    const DriverModel model = driverModelFor(m_driver);
    CtsCounting counting = model.counting;
    if (counting != CtsCounting::CantShowCts && m_debounce.enabled())
        counting = CtsCounting::Sampling;
    else if (counting == CtsCounting::DriverCount && !m_device->ctsChanges())
        counting = CtsCounting::Sampling; // no count kept here (a pseudo-terminal)
    if (model.wantsLowLatency)
        m_device->askLowLatency();
    m_counting = counting;
}

int16_t SerialLines::ctsCounting(std::string &driver)
{
    if (!m_device || m_gone)
        return -2;
    chooseCounting();
    driver = m_driver;
    return static_cast<int16_t>(*m_counting);
}

// The count starts at the first call, and so does the thread that waits for
// the line's changes.
int64_t SerialLines::ctsRises()
{
    if (!m_device || m_gone)
        return -1;
    chooseCounting();
    if (*m_counting == CtsCounting::WakeUps) {
        if (!m_watcher)
            m_watcher = std::make_unique<CtsWatcher>(m_device->descriptor(), CtsWatcher::Mode::CountWakeUps);
        return m_watcher->refused() ? -1 : m_watcher->rises();
    }
    if (*m_counting != CtsCounting::DriverCount)
        return -1;
    if (!m_watcher)
        m_watcher = std::make_unique<CtsWatcher>(m_device->descriptor(), CtsWatcher::Mode::KeepCountOn);
    const auto reading = m_device->ctsChanges();
    if (!reading)
        return -1;
    if (!m_riseCount) {
        m_riseCount.emplace();
        m_riseCount->start(reading->changes, reading->high);
    } else {
        m_riseCount->update(reading->changes, reading->high);
    }
    return m_riseCount->rises();
}

void SerialLines::close()
{
    m_watcher.reset();
    m_device.reset();
    m_riseCount.reset();
    m_counting.reset();
    m_driver.clear();
    m_gone = false;
    m_unreadableReported = false;
}

void SerialLines::setDtr(int16_t level)
{
    if (m_device && !m_gone)
        m_device->setDtr(level != 0);
}

void SerialLines::setRts(int16_t level)
{
    if (m_device && !m_gone)
        m_device->setRts(level != 0);
}

// TXD is held in the break state (space) for 1 and released to idle for 0.
void SerialLines::setTxd(int16_t level)
{
    if (m_device && !m_gone)
        m_device->setBreak(level != 0);
}

int16_t SerialLines::cts()
{
    if (!m_device || m_gone)
        return 0;
    bool high = false;
    switch (m_device->cts()) {
    case SerialDevice::Line::High:
        high = true;
        break;
    case SerialDevice::Line::Low:
        break;
    case SerialDevice::Line::Gone:
        m_gone = true;
        report(m_name + " has gone: " + m_device->errorText());
        return 0;
    case SerialDevice::Line::Unreadable:
        if (!m_unreadableReported)
            report(m_name + ": CTS can't be read: " + m_device->errorText());
        m_unreadableReported = true;
        return 0;
    }
    if (m_debounce.enabled())
        high = m_debounce.filter(high, Debounce::Clock::now());
    return high ? 1 : 0;
}
