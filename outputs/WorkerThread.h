#pragma once

#include "WakeUp.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// One of windlog's own threads (MQTT's client, the HTTP server, each upload
// network's sender, the alarm command's runner), owned by one object, an
// output, from its begin() (start) until its finish() (waitUntil) or its
// destructor. The owner hands work over through its own locked state and
// wakes the work with wake(); its stop() asks the work to return with
// requestStop(), which the work sees in stopRequested(). Declared as the
// owner's last member, it is destroyed first: the work is asked to return
// and waited for while everything it uses still stands.
//
// A thread that hasn't returned by its deadline is held in a call that can't
// be cut short (a name's look-up, a connect, a slow file). It is never waited
// for again, and its owner, which it still uses, is never destroyed: the
// process ends around it (EndProcessAround). That is the one policy for it.
class WorkerThread
{
public:
    using Clock = std::chrono::steady_clock;

    WorkerThread() = default;
    // Asks a thread still running to return, and waits for it.
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    // Runs `work` on the thread. `wake` is how wake() and requestStop() reach
    // a work that waits on its owner's condition variable: it notifies it
    // under the owner's lock, so that no wake-up falls between a check and the
    // wait. Without it they notify wakeUp(), for a work that waits in poll().
    void start(std::function<void()> work, std::function<void()> wake = {});

    // From any thread, never blocking: the work has news to look at.
    void wake();
    // From any thread, never blocking: the work is to return, and is woken.
    void requestStop();
    bool stopRequested() const { return m_stopRequested; }
    // The same, for a call that watches a flag of its own (a transfer).
    const std::atomic<bool> &stopFlag() const { return m_stopRequested; }
    // For a work that waits in poll(): readable after wake() or
    // requestStop(), drained by the work.
    WakeUp &wakeUp() { return m_wakeUp; }
    // True once the work has returned (or never started), false when it
    // still runs at the deadline.
    bool waitUntil(Clock::time_point deadline);
    // Waits for as long as it takes: for an owner's destructor, once it has
    // asked the work to return.
    void wait();

private:
    std::atomic<bool> m_stopRequested{false};
    WakeUp m_wakeUp;
    std::function<void()> m_wake;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_returned;
    bool m_ended = false;
};

// Ends the process where it stands, with `status`, for a worker that couldn't
// be waited for: nothing is destroyed under it.
[[noreturn]] void EndProcessAround(int status);
