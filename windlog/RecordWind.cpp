#include "RecordWind.h"

#include "Console.h"
#include "Counter.h"
#include "Module1.h"
#include "Outputs.h"
#include "Recorder.h"
#include "Signals.h"
#include "WindowQueue.h"

#include <atomic>
#include <cstdlib>

namespace {

// Windows that wait for outputs that are held up: an hour of them.
constexpr std::size_t windowQueueCapacity = 3600;

} // namespace

int RecordWind(const PortEntries &port, const PortChoice &choice, Recorder &recorder, Outputs &outputs, Console &console)
{
    WindowQueue windows(windowQueueCapacity);
    Counter counter(port, Module1::portStatus(), Module1::ctsRises(), Module1::ctsCounting(), choice, windows);
    std::atomic<bool> portRefused = false;
    if (!StopRequested())
        counter.start([&portRefused] { return portRefused || StopRequested(); });
    else
        windows.close();
    while (const std::optional<CountedWindow> window = windows.take()) {
        if (portRefused)
            continue;
        if (!window->refusedAtStart.isEmpty()) {
            console.message(window->refusedAtStart);
            portRefused = true;
            continue;
        }
        if (TakeReopenRequest())
            outputs.reopen();
        for (const QString &line : window->news)
            console.message(line);
        if (const int64_t dropped = windows.takeDropped()) {
            console.message(QStringLiteral("the outputs were held up for longer than the %1 windows that wait "
                                           "for them; %2 window(s) were dropped")
                                .arg(windowQueueCapacity)
                                .arg(dropped));
        }
        recorder.add(*window);
    }
    counter.join();
    recorder.finish();
    return portRefused ? EXIT_FAILURE : EXIT_SUCCESS;
}
