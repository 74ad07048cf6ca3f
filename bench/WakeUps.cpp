#include "WakeUps.h"

#include "Module1.h"
#include "RealtimePriority.h"
#include "SamplePacer.h"
#include "Toolkit.h"

#include <QString>

#include <algorithm>
#include <array>
#include <string>
#include <thread>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

struct Gaps
{
    std::vector<int64_t> nanoseconds;

    int64_t percentile(double share) const
    {
        return nanoseconds[std::min(nanoseconds.size() - 1, static_cast<std::size_t>(share * nanoseconds.size()))];
    }
    double perSecondAtLeast(int64_t gap, int seconds) const
    {
        return double(nanoseconds.end() - std::lower_bound(nanoseconds.begin(), nanoseconds.end(), gap)) / seconds;
    }
};

// The room is made beforehand, so that noting a gap costs no allocation.
template <typename BetweenSamples>
Gaps measure(BetweenSamples betweenSamples, int seconds)
{
    Gaps gaps;
    gaps.nanoseconds.reserve(static_cast<std::size_t>(seconds) * 2'000'000);
    const auto end = SteadyClock::now() + std::chrono::seconds(seconds);
    auto previous = SteadyClock::now();
    for (auto now = previous; now < end; now = SteadyClock::now()) {
        if (gaps.nanoseconds.size() < gaps.nanoseconds.capacity())
            gaps.nanoseconds.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(now - previous).count());
        previous = now;
        betweenSamples();
    }
    std::sort(gaps.nanoseconds.begin(), gaps.nanoseconds.end());
    return gaps;
}

} // namespace

int benchWakeUps(int seconds)
{
    const PortEntries &port = Module1::entries();
    // windlog's counting thread: sleeping, under SCHED_FIFO where allowed.
    Gaps realtime;
    QString refusal;
    std::thread([&] {
        refusal = RealtimePriority::runCallingThreadAt(RealtimePriority::counting, "counting");
        SamplePacer pacer;
        realtime = measure([&pacer] { pacer.pause(); }, seconds);
    }).join();
    // The same at the normal policy, as a user without the right gets it.
    SamplePacer pacer;
    const Gaps sleeping = measure([&pacer] { pacer.pause(); }, seconds);
    // The window's cycle, at the priority that it raises.
    port.REALTIME(-1);
    const Gaps spinning = measure(ProcessPendingEvents, seconds);
    port.REALTIME(0);
    if (!refusal.isEmpty())
        std::fprintf(stderr, "real-time priority refused (%s): its column is at normal priority\n", qPrintable(refusal));

    std::printf("| gaps between samples (%d s each) | sleeping, real-time (windlog) | sleeping, normal priority "
                "| spinning (windmeter) |\n|---|---:|---:|---:|\n",
                seconds);
    const std::array<const Gaps *, 3> columns{&realtime, &sleeping, &spinning};
    auto row = [&columns](const char *what, auto value) {
        std::printf("| %s |", what);
        for (const Gaps *gaps : columns)
            std::printf(" %s |", value(*gaps).c_str());
        std::printf("\n");
    };
    auto microseconds = [](double nanoseconds) { return QString::number(nanoseconds / 1e3, 'f', 1).toStdString() + " µs"; };
    row("median", [&](const Gaps &gaps) { return microseconds(gaps.percentile(0.5)); });
    row("99.9th percentile", [&](const Gaps &gaps) { return microseconds(gaps.percentile(0.999)); });
    row("longest", [&](const Gaps &gaps) { return microseconds(gaps.nanoseconds.back()); });
    for (const int milliseconds : {1, 2}) {
        const std::string what = std::to_string(milliseconds) + " ms or longer, a second";
        row(what.c_str(), [&](const Gaps &gaps) {
            return QString::number(gaps.perSecondAtLeast(milliseconds * 1'000'000, seconds), 'f', 1).toStdString();
        });
    }
    return 0;
}
