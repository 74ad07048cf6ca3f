#include "CtsWatcher.h"

#include "CtsRiseCount.h"

#include <chrono>

#ifdef __linux__
#  include <cerrno>
#  include <csignal>
#  include <mutex>
#  include <pthread.h>
#  include <sys/ioctl.h>

namespace {

// A waiter in TIOCMIWAIT leaves it only when the line changes or a signal
// comes; this one has a handler that does nothing, set without SA_RESTART,
// unless the program has a use for the signal already.
int wakeSignal()
{
    static const int signal = [] {
        const int chosen = SIGRTMIN + 2;
        struct sigaction current {};
        if (sigaction(chosen, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction action {};
            action.sa_handler = [](int) {};
            sigemptyset(&action.sa_mask);
            sigaction(chosen, &action, nullptr);
        }
        return chosen;
    }();
    return signal;
}

bool ctsHigh(int descriptor, bool &high)
{
    int lines = 0;
    if (ioctl(descriptor, TIOCMGET, &lines) != 0)
        return false;
    high = (lines & TIOCM_CTS) != 0;
    return true;
}

} // namespace

CtsWatcher::CtsWatcher(int descriptor, Mode mode)
{
    wakeSignal();
    m_thread = std::thread(&CtsWatcher::run, descriptor, mode, m_state);
}

CtsWatcher::~CtsWatcher()
{
    m_state->stop = true;
    // A signal that comes just before the thread enters the wait is lost:
    // it is sent again until the thread has gone, for a second at most.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (m_state->running && std::chrono::steady_clock::now() < giveUp) {
        pthread_kill(m_thread.native_handle(), wakeSignal());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (m_state->running)
        m_thread.detach(); // it holds its own share of the state
    else
        m_thread.join();
}

// A wake-up means at least one change: where the line is back at the level
// it had, it went and came back (two changes, one of them a rise).
void CtsWatcher::run(int descriptor, Mode mode, std::shared_ptr<State> state)
{
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, wakeSignal());
    pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);

    bool high = false;
    if (mode == Mode::CountWakeUps && !ctsHigh(descriptor, high))
        state->refused = true;
    while (!state->stop && !state->refused) {
        if (ioctl(descriptor, TIOCMIWAIT, TIOCM_CTS) != 0) {
            if (errno != EINTR)
                state->refused = true;
            continue;
        }
        bool now = false;
        if (mode == Mode::CountWakeUps && ctsHigh(descriptor, now)) {
            state->rises += CtsRiseCount::risesAmong(now != high ? 1 : 2, high, now);
            high = now;
        }
    }
    state->running = false;
}

#else

CtsWatcher::CtsWatcher(int, Mode)
{
    m_state->refused = true;
    m_state->running = false;
}

CtsWatcher::~CtsWatcher() = default;

#endif
