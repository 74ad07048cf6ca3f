#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

// A thread that waits in the port's driver for changes of CTS (TIOCMIWAIT)
// for as long as it lives. Waiting is what makes a 16550 count the line's
// changes at all: the driver turns its modem-status interrupt on for a
// waiter, and off again at the next change of the port's settings. Drivers
// that keep no count (PL2303, CH341) wake the waiter at each change they are
// told of; the watcher then reads the line and counts its rises.
//
// The counting thread owns the watcher: it is made when the count is first
// asked for and ended, woken by a signal of its own, before the port closes.
class CtsWatcher
{
public:
    enum class Mode { KeepCountOn, CountWakeUps };

    CtsWatcher(int descriptor, Mode mode);
    ~CtsWatcher();
    CtsWatcher(const CtsWatcher &) = delete;
    CtsWatcher &operator=(const CtsWatcher &) = delete;

    // The rises seen since the start, in CountWakeUps.
    int64_t rises() const { return m_state->rises.load(); }
    // The driver refused to wait (or the device has gone): nothing is counted.
    bool refused() const { return m_state->refused.load(); }

private:
    struct State
    {
        std::atomic<bool> stop = false;
        std::atomic<bool> running = true;
        std::atomic<bool> refused = false;
        std::atomic<int64_t> rises = 0;
    };
    static void run(int descriptor, Mode mode, std::shared_ptr<State> state);

    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::thread m_thread;
};
