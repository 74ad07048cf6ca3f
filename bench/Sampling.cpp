#include "Sampling.h"

#include "MeasureOnce.h"
#include "Module1.h"
#include "Statistics.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <dlfcn.h>

namespace {

using SteadyClock = std::chrono::steady_clock;

long passes = 0;
void countingProcessPendingEvents()
{
    ++passes;
    ProcessPendingEvents();
}

// The entries as plain function pointers, straight from the loader.
struct PlainEntries
{
    int16_t (*cts)();
    void (*timeinit)();
    int32_t (*timeread)();
    void (*realtime)(int16_t);
};

PlainEntries plainEntries()
{
    Module1::entries().TIMEREAD(); // the library is loaded at the first call
    void *library = dlopen("libPort.so", RTLD_NOW | RTLD_NOLOAD);
    return {reinterpret_cast<int16_t (*)()>(dlsym(library, "CTS")),
            reinterpret_cast<void (*)()>(dlsym(library, "TIMEINIT")),
            reinterpret_cast<int32_t (*)()>(dlsym(library, "TIMEREAD")),
            reinterpret_cast<void (*)(int16_t)>(dlsym(library, "REALTIME"))};
}

double perSecond(long count, SteadyClock::time_point start)
{
    return static_cast<double>(count) / std::chrono::duration<double>(SteadyClock::now() - start).count();
}

double oursRate()
{
    passes = 0;
    const auto start = SteadyClock::now();
    MeasureOnce(Module1::entries(), countingProcessPendingEvents);
    return perSecond(passes, start);
}

volatile int32_t sink = 0;

template <bool withEvents>
double referenceRate(const PlainEntries &port)
{
    const auto start = SteadyClock::now();
    port.realtime(-1);
    port.timeinit();
    int32_t count = 0;
    int16_t previous = 0;
    long n = 0;
    while (port.timeread() < countingWindowMilliseconds) {
        const int16_t current = port.cts();
        if (current > previous)
            ++count;
        previous = current;
        if constexpr (withEvents)
            QCoreApplication::processEvents();
        ++n;
    }
    port.realtime(0);
    sink = count;
    return perSecond(n, start);
}

} // namespace

int benchSampling(int pairs)
{
    const PlainEntries port = plainEntries();
    Module1::entries().OPENCOM("COM1,9600,N,8,1");
    Module1::entries().DTR(1);

    // Ours and the reference by turns, so that the machine's moods fall on both.
    std::vector<double> ours, reference, ratios;
    for (int pair = 0; pair < pairs; ++pair) {
        ours.push_back(oursRate());
        reference.push_back(referenceRate<true>(port));
        ratios.push_back(ours.back() / reference.back());
    }
    const double ceiling = referenceRate<false>(port);
    Module1::entries().CLOSECOM();

    std::printf("| %s | %s | %.0f | %.0f | %.0f | **%.3f** (%.3f to %.3f) | %.2f |\n",
                qPrintable(QGuiApplication::platformName()),
                qPrintable(QString::fromLatin1(QCoreApplication::eventDispatcher()->metaObject()->className())),
                median(ours), median(reference), ceiling, median(ratios), quantile(ratios, 0), quantile(ratios, 1),
                median(ours) / ceiling);
    return 0;
}
