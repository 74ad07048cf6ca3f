#pragma once

// A way for any thread to wake a worker thread that waits in poll(): an
// eventfd that notify() makes readable and drain() empties again. Made at
// construction; its descriptor is never inherited by a program windlog
// starts.
class WakeUp
{
public:
    WakeUp();
    ~WakeUp();
    WakeUp(const WakeUp &) = delete;
    WakeUp &operator=(const WakeUp &) = delete;

    // False when the system couldn't make one (out of descriptors).
    bool isValid() const { return m_fd >= 0; }
    // For poll(), with POLLIN.
    int fd() const { return m_fd; }
    // From any thread, never blocking; wake-ups before a drain() are one.
    void notify();
    // On the woken thread, once poll() has said so.
    void drain();

private:
    int m_fd = -1;
};
