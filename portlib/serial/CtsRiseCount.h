#pragma once

#include <cstdint>

// The rises of the CTS line from what a serial driver keeps: its count of the
// line's changes (the kernel's TIOCGICOUNT, which a 16550 UART feeds from the
// changes it latches) and the line's level, both read at the ends of each
// counting window. Between two readings the changes alternate, so the levels
// at the two ends say how many of them were rises: from low, the first change
// is a rise; from high, a fall.
class CtsRiseCount
{
public:
    // The driver's count and the level when counting starts.
    void start(uint32_t changes, bool high);
    // A later reading; the count is taken modulo 2^32, as the driver's wraps.
    void update(uint32_t changes, bool high);
    // The rises from the start up to the last reading.
    int64_t rises() const { return m_rises; }

    // The rises among `changes` changes that took the line from one level to
    // another. When the two levels and the count disagree (an odd count
    // between equal levels, an even one between different levels), a change
    // was lost between two interrupts, which only a pulse shorter than the
    // interrupt's latency makes: the pulse still counts once.
    static int64_t risesAmong(uint32_t changes, bool highBefore, bool highAfter);

private:
    uint32_t m_changes = 0;
    bool m_high = false;
    int64_t m_rises = 0;
};
