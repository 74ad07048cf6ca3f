#include "Signals.h"

#include <csignal>

namespace {

// What a signal handler may touch: set there, read in the recorder's loop.
volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t reopenRequested = 0;

extern "C" void noteStop(int)
{
    stopRequested = 1;
}

extern "C" void noteReopen(int)
{
    reopenRequested = 1;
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
    catchSignal(SIGHUP, noteReopen);
    // A reader that goes away (a pipe, a broker, a web page) is an error of
    // that write, not the end of the recorder.
    std::signal(SIGPIPE, SIG_IGN);
}

bool StopRequested()
{
    return stopRequested != 0;
}

bool TakeReopenRequest()
{
    if (!reopenRequested)
        return false;
    reopenRequested = 0;
    return true;
}
