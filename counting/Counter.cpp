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
                 Module1::CtsCountingFunction ctsCounting, const PortChoice &choice, WindowQueue &windows)
    : m_port(port), m_ctsRises(ctsRises), m_ctsCounting(ctsCounting), m_sensor(port, portStatus, choice),
      m_windows(windows),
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
    const QString refusedAtStart = learnCounting();
    while (!m_stopRequested()) {
        if (m_sensor.retryIfDue(Clock::now()))
            learnCounting(); // a port opened again counts afresh
        CountedWindow window = countWindow();
        if (window.sequence == 0)
            window.refusedAtStart = refusedAtStart;
        if (!priorityNews.isEmpty())
            window.news.prepend(std::exchange(priorityNews, {}));
        m_windows.push(std::move(window));
    }
    m_sensor.shutDown();
    m_windows.close();
}

// What the port's driver offers for counting; for a port that can't show
// CTS, which is then refused, why.
QString Counter::learnCounting()
{
    m_lastRises.reset();
    m_check.restart();
    m_counting = 0;
    m_driver.clear();
    if (!m_sensor.portNumber())
        return {};
    if (m_ctsCounting) {
        char driver[64] = {};
        m_counting = m_ctsCounting(driver, sizeof driver);
        m_driver = QString::fromLocal8Bit(driver);
    } else if (m_ctsRises) {
        m_counting = 1; // a library of before: its count, where it keeps one, proven as any
    }
    if (m_counting != -1)
        return {};
    const QString why = QStringLiteral("%1: this adapter (%2) can't show the CTS line, which it reports as always "
                                       "set, so no pulse can be seen; use a 16550 port or an adapter with an FTDI, "
                                       "PL2303, CH340/CH341 or CP210x chip")
                            .arg(m_sensor.portName())
                            .arg(m_driver.isEmpty() ? QStringLiteral("driver unknown") : m_driver);
    m_sensor.refuse(why);
    return why;
}

CountedWindow Counter::countWindow()
{
    CountedWindow window;
    Count count;
    const bool driverMayCount =
        m_ctsRises && m_counting > 0 && m_check.verdict() != DriverCountCheck::Verdict::Dropped;
    if (driverMayCount && m_check.checksNext(Clock::now())) {
        count = countBesideDriver(window);
    } else if (const std::optional<Count> byDriver = driverMayCount ? countByDriver() : std::nullopt) {
        count = *byDriver;
        window.method = CountingMethod::Driver;
    } else {
        count = countBySampling();
    }
    window.sequence = m_nextSequence++;
    window.end = QDateTime::currentMSecsSinceEpoch();
    window.clockStep = m_clock.watch(window.end, Clock::now(), window.news);
    window.clockSynchronized = m_clock.synchronized();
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

// A sampled window with the driver's count read at its two ends, to judge
// the count by; the window takes the driver's count once it is trusted.
Counter::Count Counter::countBesideDriver(CountedWindow &window)
{
    const bool countedOn = m_lastRises.has_value();
    const int64_t before = countedOn ? *m_lastRises : m_ctsRises(); // where the last window ended
    if (before < 0)
        return countBySampling();
    Count count = countBySampling();
    const int64_t after = readCountAndLine(count.pulses);
    if (after < before) { // gone with its device, or counting afresh
        m_lastRises.reset();
        return count;
    }
    m_lastRises = after; // where a window by the driver's count would go on
    m_lastRisesAt = Clock::now();
    if (count.longestGap > heldUpGap)
        return count; // held up: nothing to judge by
    const int64_t driverPulses = after - before;
    m_check.compare(driverPulses, count.pulses, Clock::now());
    switch (m_check.verdict()) {
    case DriverCountCheck::Verdict::Trusted:
        count.pulses = static_cast<int32_t>(driverPulses);
        window.method = CountingMethod::Driver;
        break;
    case DriverCountCheck::Verdict::Dropped:
        if (!std::exchange(m_droppedTold, true)) {
            window.news.append(QStringLiteral("the driver's count of the CTS line (%1) missed pulses that sampling "
                                              "saw (%2 of %3 in a window); counting by sampling from now on")
                                   .arg(m_driver.isEmpty() ? QStringLiteral("driver unknown") : m_driver)
                                   .arg(driverPulses)
                                   .arg(count.pulses));
        }
        break;
    case DriverCountCheck::Verdict::Unproven:
        break;
    }
    return count;
}

// The driver's count read between two samples of the line, again while the
// two differ (an edge under way), so that the count and the line's level are
// of one moment: a window that ends there ends at the same pulse for the
// driver's count and for sampling, whichever counts the next one. The rises
// the samples show are added to `sampledPulses`, the level carried on.
int64_t Counter::readCountAndLine(int32_t &sampledPulses)
{
    const auto sample = [&] {
        const int16_t level = m_port.CTS();
        if (level > m_lastReading)
            ++sampledPulses;
        m_lastReading = level;
        return level;
    };
    constexpr int attempts = 3;
    int64_t rises = -1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const int16_t levelBefore = sample();
        rises = m_ctsRises();
        if (sample() == levelBefore)
            break;
    }
    return rises;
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
        int32_t sampledAlongside = 0; // the driver's count has them too
        const int64_t rises = readCountAndLine(sampledAlongside);
        if (rises < 0)
            return std::nullopt; // no counter here: the line is sampled
        m_lastRises = rises;
        m_lastRisesAt = Clock::now();
    }
    m_port.TIMEINIT();
    const Clock::time_point end = m_lastRisesAt + windowLength;
    std::this_thread::sleep_until(end);
    int32_t sampledAlongside = 0; // the driver's count has them too
    const int64_t rises = readCountAndLine(sampledAlongside);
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
