#include "WorkerThread.h"

#include <cstdio>
#include <cstdlib>

WorkerThread::~WorkerThread()
{
    requestStop();
    if (m_thread.joinable())
        m_thread.join();
}

void WorkerThread::wake()
{
    if (m_wake)
        m_wake();
    else
        m_wakeUp.notify();
}

void WorkerThread::requestStop()
{
    m_stopRequested = true;
    wake();
}

void WorkerThread::start(std::function<void()> work, std::function<void()> wake)
{
    m_wake = std::move(wake);
    m_thread = std::thread([this, work = std::move(work)] {
        work();
        const std::lock_guard lock(m_mutex);
        m_ended = true;
        m_returned.notify_all();
    });
}

bool WorkerThread::waitUntil(Clock::time_point deadline)
{
    if (!m_thread.joinable())
        return true;
    std::unique_lock lock(m_mutex);
    if (!m_returned.wait_until(lock, deadline, [this] { return m_ended; }))
        return false;
    lock.unlock();
    m_thread.join();
    return true;
}

void WorkerThread::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

void EndProcessAround(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}
