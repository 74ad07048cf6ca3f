#include "WakeUps.h"

#include "Module1.h"
#include "SamplePacer.h"
#include "Toolkit.h"

#include <algorithm>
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
    port.REALTIME(-1);
    SamplePacer pacer;
    const Gaps sleeping = measure([&pacer] { pacer.pause(); }, seconds);
    const Gaps spinning = measure(ProcessPendingEvents, seconds);
    port.REALTIME(0);
    std::printf("| gaps between samples (%d s each) | sleeping (windlog) | spinning (windmeter) |\n|---|---:|---:|\n", seconds);
    std::printf("| median | %.0f µs | %.1f µs |\n", sleeping.percentile(0.5) / 1e3, spinning.percentile(0.5) / 1e3);
    std::printf("| 99.9th percentile | %.0f µs | %.1f µs |\n", sleeping.percentile(0.999) / 1e3, spinning.percentile(0.999) / 1e3);
    std::printf("| longest | %.0f µs | %.0f µs |\n", sleeping.nanoseconds.back() / 1e3, spinning.nanoseconds.back() / 1e3);
    for (int milliseconds : {1, 2}) {
        std::printf("| %d ms or longer, a second | %.1f | %.1f |\n", milliseconds,
                    sleeping.perSecondAtLeast(milliseconds * 1'000'000, seconds),
                    spinning.perSecondAtLeast(milliseconds * 1'000'000, seconds));
    }
    return 0;
}
