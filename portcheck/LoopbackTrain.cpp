#include "LoopbackTrain.h"

#include "Signals.h"

#include <algorithm>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::microseconds sampleStep{600};
// How long a pulse may take to come back through an adapter's reports.
constexpr std::chrono::milliseconds settle{50};

} // namespace

TrainCount SendAndCount(const PortEntries &port, Module1::CtsRisesFunction ctsRises, const PulseTrain &train)
{
    TrainCount count;
    port.RTS(0);
    std::this_thread::sleep_for(settle);
    const int64_t before = ctsRises ? ctsRises() : -1;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / train.perSecond;
    const Clock::time_point start = Clock::now() + std::chrono::milliseconds(1);
    int16_t previous = port.CTS();
    bool rtsOn = false;
    // Each pulse rises on the train's grid, or as soon after as the thread
    // wakes, and lasts its whole width from then.
    Clock::time_point nextEdge = start;
    Clock::time_point nextSample = start;
    Clock::time_point end = Clock::time_point::max();
    // A signal ends the train at once: the caller switches the lines off.
    for (Clock::time_point now = Clock::now(); now < end && !StopRequested(); now = Clock::now()) {
        if (now >= nextEdge) {
            rtsOn = !rtsOn;
            port.RTS(rtsOn ? 1 : 0);
            if (rtsOn) {
                ++count.sent;
                nextEdge = now + train.width;
            } else {
                nextEdge = start + count.sent * period;
                if (count.sent == train.perSecond) {
                    nextEdge = Clock::time_point::max();
                    end = now + settle;
                }
            }
        }
        if (now >= nextSample) {
            const int16_t current = port.CTS();
            count.sampled += current > previous;
            previous = current;
            nextSample = std::max(nextSample + sampleStep, now);
        }
        std::this_thread::sleep_until(std::min({nextSample, nextEdge, end}));
    }
    port.RTS(0);
    if (before >= 0) {
        if (const int64_t after = ctsRises(); after >= before)
            count.driver = after - before;
    }
    return count;
}
