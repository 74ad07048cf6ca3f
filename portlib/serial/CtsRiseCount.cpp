#include "CtsRiseCount.h"

void CtsRiseCount::start(uint32_t changes, bool high)
{
    m_changes = changes;
    m_high = high;
    m_rises = 0;
}

void CtsRiseCount::update(uint32_t changes, bool high)
{
    m_rises += risesAmong(changes - m_changes, m_high, high);
    m_changes = changes;
    m_high = high;
}

// n changes from low to high hold (n + 1) / 2 rises, from high to low
// (n - 1) / 2, between equal levels n / 2: (n + after - before) / 2, rounded
// up where the parity is off.
int64_t CtsRiseCount::risesAmong(uint32_t changes, bool highBefore, bool highAfter)
{
    const int64_t levelChange = int64_t{highAfter} - int64_t{highBefore};
    return (int64_t{changes} + levelChange + 1) / 2;
}
