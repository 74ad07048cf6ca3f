#include "Counter.h"

#include "MeasureOnce.h"
#include "RealtimePriority.h"
#include "WindowQueue.h"

#include <QDateTime>

#include <utility>

namespace {

constexpr std::chrono::milliseconds windowLength{countingWindowMilliseconds};

QString secondsText(std::chrono::steady_clock::duration duration)
{
    return QString::number(std::chrono::duration<double>(duration).count(), 'f', 1);
}

} // namespace

Counter::Counter(const PortEntries &port, Module1::PortStatusFunction portStatus, Module1::CtsRisesFunction ctsRises,
                 int portNumber, WindowQueue &windows)
    : m_port(port), m_ctsRises(ctsRises), m_sensor(port, portStatus, portNumber), m_windows(windows),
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
    QString priorityNews;
    if (const QString refusal = RealtimePriority::runCallingThreadAt(RealtimePriority::counting, "counting");
        !refusal.isEmpty())
        priorityNews = RealtimePriority::refusalNews(refusal);
    m_sensor.open(Clock::now());
    while (!m_stopRequested()) {
        if (m_sensor.retryIfDue(Clock::now()))
            m_lastRises.reset(); // a port opened again counts afresh
        CountedWindow window = countWindow();
        if (!priorityNews.isEmpty())
            window.news.prepend(std::exchange(priorityNews, {}));
        m_windows.push(std::move(window));
    }
    m_sensor.shutDown();
    m_windows.close();
}

CountedWindow Counter::countWindow()
{
    CountedWindow window;
    Count count;
    if (const std::optional<Count> byDriver = countByDriver()) {
        count = *byDriver;
        window.method = CountingMethod::Driver;
    } else {
        count = countBySampling();
    }
    window.sequence = m_nextSequence++;
    window.end = QDateTime::currentMSecsSinceEpoch();
    window.status = m_sensor.status(window.news);
    window.portNumber = m_sensor.portNumber();
    window.pulses = count.pulses;
    window.heldUp = count.unreadable || count.longestGap > heldUpGap;
    if (window.status == WindowStatus::Ok) {
        if (count.unreadable) {
            window.news.append(QStringLiteral("the driver's count of the line's changes could not be read; "
                                              "the window is left out of the statistics"));
        } else if (window.heldUp && !m_heldUpBefore) {
            window.news.append(QStringLiteral("counting was held up for %1 s in a window; it is left out of the statistics")
                                   .arg(secondsText(count.longestGap)));
        }
    }
    m_heldUpBefore = window.heldUp;
    return window;
}

Counter::Count Counter::countBySampling()
{
    m_pacer.startWindow(windowLength);
    const Reading reading = MeasureOnce(m_port, m_betweenSamples, m_lastReading);
    const Count count{reading.pulseCount, m_pacer.longestGap()};
    m_pacer.waitOutWindow();
    return count;
}

// The window starts where the last one ended, at the count read then, and
// ends 1000 ms later: nothing falls between two windows. The library's clock
// is restarted as a sampled window restarts it, for a library that goes by it
// (the simulated steady wind locks its pulses to it).
std::optional<Counter::Count> Counter::countByDriver()
{
    if (!m_ctsRises)
        return std::nullopt;
    if (!m_lastRises) {
        const int64_t rises = m_ctsRises();
        if (rises < 0)
            return std::nullopt; // no counter here: the line is sampled
        m_lastRises = rises;
        m_lastRisesAt = Clock::now();
    }
    m_port.TIMEINIT();
    const Clock::time_point end = m_lastRisesAt + windowLength;
    std::this_thread::sleep_until(end);
    const int64_t rises = m_ctsRises();
    const Clock::time_point readAt = Clock::now();

    Count count;
    count.longestGap = readAt - end; // how late the window closed
    if (rises < *m_lastRises) { // gone with its device, or counting afresh
        count.unreadable = true;
        m_lastRises.reset();
        return count;
    }
    count.pulses = static_cast<int32_t>(rises - *m_lastRises);
    m_lastRises = rises;
    m_lastRisesAt = readAt;
    return count;
}
