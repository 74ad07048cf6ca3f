// The memory that an hour's outage costs windlog's uploads: the four
// networks' uploaders, their endpoint a port where nothing listens, fed an
// hour of one-second windows that end now; the heap in use before and after,
// from glibc's mallinfo2. Once at the networks' own intervals, once with
// every network's interval at one second (as WINDLOG_UPLOAD_EVERY=1 makes it),
// the most that the backlog can hold.
//   windlog_upload_backlog   prints: "own BYTES OBSERVATIONS" and "every-second BYTES OBSERVATIONS"
#include "Console.h"
#include "Recorder.h"
#include "UploadSettings.h"
#include "Uploader.h"

#include <QDateTime>

#include <malloc.h>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

void measure(const char *name, std::optional<int> interval, Console &console)
{
    std::vector<std::unique_ptr<Uploader>> uploaders;
    for (const UploadNetworkEntry *network : UploadNetworks()) {
        UploadEndpoint endpoint;
        endpoint.url = "https://127.0.0.1:9/"; // refused at once: an outage
        endpoint.intervalSeconds = interval;
        uploaders.push_back(std::make_unique<Uploader>(network->make({network, QStringLiteral("bench"), {}, std::pair{50.0, 14.0}}, "secret"),
                                                       endpoint, console));
        uploaders.back()->begin();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::size_t before = mallinfo2().uordblks;
    const int64_t now = QDateTime::currentMSecsSinceEpoch() / 1000 * 1000;
    for (int64_t i = 0; i <= 3600; ++i) {
        MeasuredWindow window;
        window.sequence = i;
        window.end = now - (3600 - i) * 1000;
        window.pulses = 7;
        window.speed = 3.5;
        for (const auto &uploader : uploaders)
            uploader->addWindow(window);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::size_t after = mallinfo2().uordblks;
    int64_t waiting = 0;
    for (const auto &uploader : uploaders)
        waiting += uploader->health()->waiting;
    std::printf("%s %zd %lld\n", name, static_cast<ssize_t>(after - before), static_cast<long long>(waiting));
    for (const auto &uploader : uploaders)
        uploader->stop();
    for (const auto &uploader : uploaders)
        uploader->finish(Output::Clock::now() + std::chrono::seconds(5));
}

} // namespace

int main()
{
    // The outage's messages are no part of the figures.
    std::freopen("/dev/null", "w", stderr);
    Console console;
    measure("own", std::nullopt, console);
    measure("every-second", 1, console);
    return 0;
}
