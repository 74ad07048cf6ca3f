#include "Signals.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <sys/time.h>
#include <unistd.h>

namespace {

// What a signal handler may touch: set there, read by the recorder's threads.
// Lock-free, and so safe in a handler.
std::atomic<bool> stopRequested{false};
std::atomic<bool> reopenRequested{false};
std::atomic<int> stopSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

// From the signal to the end, the counter's last window and the last record
// included, whatever the outputs do.
constexpr timeval stopDeadline{1, 400'000};

extern "C" void noteStop(int signal)
{
    if (stopRequested)
        return;
    stopSignal = signal; // first, for whoever sees the request
    stopRequested = true;
    const itimerval deadline{{0, 0}, stopDeadline};
    setitimer(ITIMER_REAL, &deadline, nullptr);
}

extern "C" void endAtDeadline(int)
{
    _exit(EXIT_SUCCESS);
}

extern "C" void noteReopen(int)
{
    reopenRequested = true;
}

void catchSignal(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

} // namespace

void CatchSignals()
{
    catchSignal(SIGTERM, noteStop);
    catchSignal(SIGINT, noteStop);
    catchSignal(SIGALRM, endAtDeadline);
    catchSignal(SIGHUP, noteReopen);
    // A reader that goes away (a pipe, a broker, a web page) is an error of
    // that write, not the end of the recorder.
    std::signal(SIGPIPE, SIG_IGN);
}

bool StopRequested()
{
    return stopRequested;
}

int StopSignal()
{
    return stopSignal;
}

bool TakeReopenRequest()
{
    return reopenRequested.exchange(false);
}
