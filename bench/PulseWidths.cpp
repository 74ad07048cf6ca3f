#include "PulseWidths.h"

#include "MeasureOnce.h"
#include "Module1.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <chrono>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// The window's bounds on the steady clock, taken by wrapping the clock entries.
PortEntries bound;
SteadyClock::time_point windowStart, windowEnd;

void timeInitNoting()
{
    bound.TIMEINIT();
    windowStart = SteadyClock::now();
}

int32_t timeReadNoting()
{
    const int32_t milliseconds = bound.TIMEREAD();
    if (milliseconds >= countingWindowMilliseconds)
        windowEnd = SteadyClock::now();
    return milliseconds;
}

int64_t nanoseconds(SteadyClock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

struct Train
{
    double rateHz;
    double widthMicroseconds;
};

struct Tally
{
    long counted = 0;
    long truth = 0;
    long worstError = 0;
    int exactWindows = 0;
};

// The simulated train rises at whole multiples of its period on the steady
// clock; a pulse already high when the window opens counts as a rise too.
long pulsesThatRose(const Train &train)
{
    const auto period = static_cast<int64_t>(1e9 / train.rateHz);
    const auto width = static_cast<int64_t>(train.widthMicroseconds * 1e3);
    const int64_t start = nanoseconds(windowStart), end = nanoseconds(windowEnd);
    return end / period - start / period + (start % period < width ? 1 : 0);
}

Tally countTrain(const PortEntries &port, const Train &train, int windows)
{
    qputenv("PORTSIM_PULSE_RATE_HZ", QByteArray::number(train.rateHz));
    qputenv("PORTSIM_PULSE_WIDTH_US", QByteArray::number(train.widthMicroseconds));
    port.OPENCOM("COM1,9600,N,8,1");
    port.DTR(1);
    Tally tally;
    for (int window = 0; window < windows; ++window) {
        const long counted = MeasureOnce(port, ProcessPendingEvents).pulseCount;
        const long truth = pulsesThatRose(train);
        tally.counted += counted;
        tally.truth += truth;
        tally.worstError = std::max(tally.worstError, std::labs(counted - truth));
        tally.exactWindows += counted == truth ? 1 : 0;
    }
    port.CLOSECOM();
    return tally;
}

void plot(const std::vector<std::pair<double, double>> &shares, double rateHz, const QString &path)
{
    QImage image(800, 480, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(80, 40, 680, 360);
    const double minWidth = shares.front().first, maxWidth = shares.back().first;
    auto at = [&](double width, double share) {
        const double x = std::log(width / minWidth) / std::log(maxWidth / minWidth);
        return QPointF(area.left() + x * area.width(), area.bottom() - share * area.height());
    };

    painter.setPen(QColor(220, 220, 220));
    for (int percent = 0; percent <= 100; percent += 20) {
        const QPointF left = at(minWidth, percent / 100.0);
        painter.drawLine(left, QPointF(area.right(), left.y()));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, left.y() - 10, 70, 20), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("%1 %").arg(percent));
        painter.setPen(QColor(220, 220, 220));
    }
    painter.setPen(Qt::black);
    for (const auto &[width, share] : shares) {
        const QPointF bottom = at(width, 0);
        painter.drawText(QRectF(bottom.x() - 30, area.bottom() + 6, 60, 20), Qt::AlignCenter,
                         QString::number(width));
    }
    painter.drawRect(area);
    painter.drawText(QRectF(area.left(), area.bottom() + 28, area.width(), 20), Qt::AlignCenter,
                     QStringLiteral("pulse width (µs, log scale)"));
    painter.drawText(QRectF(area.left(), 8, area.width(), 24), Qt::AlignCenter,
                     QStringLiteral("Pulses counted against pulse width (%1 pulses/s, simulated line)")
                         .arg(rateHz));

    QPainterPath line(at(shares.front().first, shares.front().second));
    for (const auto &[width, share] : shares)
        line.lineTo(at(width, share));
    painter.setPen(QPen(QColor(31, 111, 178), 2.5));
    painter.drawPath(line);
    painter.setBrush(QColor(31, 111, 178));
    for (const auto &[width, share] : shares)
        painter.drawEllipse(at(width, share), 4, 4);
    painter.end();
    image.save(path);
}

// Where pulses go missing: the gaps between two samples of a cycle. The
// room for them is made and touched beforehand, so that noting them costs no
// allocation or page fault inside the loop.
void printBlindSpots(const PortEntries &port)
{
    static std::vector<int64_t> gaps;
    static std::size_t noted = 0;
    static SteadyClock::time_point previous;
    gaps.assign(20'000'000, 0);
    noted = 0;
    auto noteGap = [] {
        const auto now = SteadyClock::now();
        if (previous != SteadyClock::time_point() && noted < gaps.size())
            gaps[noted++] = std::chrono::duration_cast<std::chrono::nanoseconds>(now - previous).count();
        previous = now;
        ProcessPendingEvents();
    };
    port.OPENCOM("COM1,9600,N,8,1");
    constexpr int windows = 5;
    for (int window = 0; window < windows; ++window) {
        previous = {};
        MeasureOnce(port, noteGap);
    }
    port.CLOSECOM();
    gaps.resize(noted);
    std::sort(gaps.begin(), gaps.end());
    auto atLeast = [](int64_t nanoseconds) {
        return gaps.end() - std::lower_bound(gaps.begin(), gaps.end(), nanoseconds);
    };
    std::printf("\n| gaps between samples (%d windows) | |\n|---|---:|\n", windows);
    std::printf("| median | %.2f µs |\n", gaps[gaps.size() / 2] / 1e3);
    std::printf("| 99.99th percentile | %.1f µs |\n", gaps[gaps.size() * 9999 / 10000] / 1e3);
    std::printf("| longest | %.1f µs |\n", gaps.back() / 1e3);
    std::printf("| 100 µs or longer, a second | %.1f |\n", double(atLeast(100'000)) / windows);
    std::printf("| 1 ms or longer, a second | %.1f |\n", double(atLeast(1'000'000)) / windows);
}

} // namespace

namespace {

// Binds every entry, then gives a copy of the table with the clock wrapped.
PortEntries boundWithClockNoted()
{
    const PortEntries &module = Module1::entries();
    // Bind every entry, then count through a copy with the clock wrapped.
    module.OPENCOM("COM1,9600,N,8,1");
    module.DTR(1);
    module.RTS(0);
    module.TXD(0);
    module.CTS();
    module.TIMEINIT();
    module.TIMEREAD();
    module.REALTIME(0);
    module.CLOSECOM();
    bound = module;
    PortEntries port = module;
    port.TIMEINIT = timeInitNoting;
    port.TIMEREAD = timeReadNoting;
    return port;
}

} // namespace

int benchTrain(double rateHz, double widthMicroseconds, int windows)
{
    const Tally tally = countTrain(boundWithClockNoted(), {rateHz, widthMicroseconds}, windows);
    std::printf("%d %d %ld %ld\n", tally.exactWindows, windows, tally.counted, tally.truth);
    return 0;
}

int benchPulseWidths(const QString &plotPath, int windowsPerStep)
{
    const PortEntries port = boundWithClockNoted();

    // Rates that drift against the kernel's millisecond tick: a train rising on
    // whole milliseconds would meet the same interruption every time.
    constexpr double widthRate = 997;
    std::printf("| pulse width (µs) | counted | share |\n|---:|---:|---:|\n");
    std::vector<std::pair<double, double>> shares;
    double shortestReliable = 0;
    for (double width : {0.5, 1.0, 1.5, 2.0, 3.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0}) {
        const Tally tally = countTrain(port, {widthRate, width}, windowsPerStep);
        const double share = tally.truth ? double(tally.counted) / double(tally.truth) : 0;
        shares.emplace_back(width, share);
        if (share >= 0.999 && shortestReliable == 0)
            shortestReliable = width;
        if (share < 0.999)
            shortestReliable = 0; // reliable from here on up, not by chance
        std::printf("| %g | %ld of %ld | %.2f %% |\n", width, tally.counted, tally.truth, 100 * share);
    }
    plot(shares, widthRate, plotPath);

    std::printf("\n| pulse rate (per s), square wave | worst error in a window |\n|---:|---:|\n");
    double highestRate = 0;
    bool allWithinOne = true;
    for (double rate : {97.0, 293.0, 997.0, 2999.0, 9973.0, 29989.0, 99991.0, 299993.0}) {
        const Tally tally = countTrain(port, {rate, 0.5e6 / rate}, windowsPerStep);
        std::printf("| %g | %ld |\n", rate, tally.worstError);
        allWithinOne = allWithinOne && tally.worstError <= 1;
        if (allWithinOne)
            highestRate = rate;
    }
    qunsetenv("PORTSIM_PULSE_RATE_HZ");
    qunsetenv("PORTSIM_PULSE_WIDTH_US");
    std::printf("\nshortest-pulse %g\nhighest-rate %g\n", shortestReliable, highestRate);
    printBlindSpots(port);
    return 0;
}
