#include "Counter.h"

#include "MeasureOnce.h"
#include "WindowQueue.h"

#include <QDateTime>

namespace {

QString secondsText(std::chrono::steady_clock::duration duration)
{
    return QString::number(std::chrono::duration<double>(duration).count(), 'f', 1);
}

} // namespace

Counter::Counter(const PortEntries &port, Module1::PortStatusFunction portStatus, int portNumber,
                 WindowQueue &windows)
    : m_port(port), m_sensor(port, portStatus, portNumber), m_windows(windows),
      m_betweenSamples([this] { m_pacer.pause(); })
{
}

Counter::~Counter()
{
    join();
}

void Counter::start(std::function<bool()> stopRequested)
{
    m_stopRequested = std::move(stopRequested);
    m_thread = std::thread(&Counter::run, this);
}

void Counter::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void Counter::run()
{
    m_sensor.open(SensorPort::Clock::now());
    while (!m_stopRequested()) {
        m_sensor.retryIfDue(SensorPort::Clock::now());
        m_windows.push(countWindow());
    }
    m_sensor.shutDown();
    m_windows.close();
}

CountedWindow Counter::countWindow()
{
    m_pacer.startWindow(std::chrono::milliseconds(countingWindowMilliseconds));
    const Reading reading = MeasureOnce(m_port, m_betweenSamples, m_lastReading);

    CountedWindow window;
    window.sequence = m_nextSequence++;
    window.end = QDateTime::currentMSecsSinceEpoch();
    window.status = m_sensor.status(window.news);
    window.portNumber = m_sensor.portNumber();
    window.pulses = reading.pulseCount;
    const auto longestGap = m_pacer.longestGap();
    window.heldUp = longestGap > heldUpGap;
    if (window.heldUp && !m_heldUpBefore && window.status == WindowStatus::Ok) {
        window.news.append(QStringLiteral("counting was held up for %1 s in a window; it is left out of the statistics")
                               .arg(secondsText(longestGap)));
    }
    m_heldUpBefore = window.heldUp;
    return window;
}
