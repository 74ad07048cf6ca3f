#pragma once

#include <cstdint>

// Raises the calling thread's scheduling priority for the counting window and
// puts it back afterwards. It only ever changes the nice value, as far as the
// system allows: a real-time policy could starve the desktop. A refusal is
// silent: counting then runs at the normal priority.
class Priority
{
public:
    // REALTIME's flag: -1 raises, 0 restores; other values are ignored.
    void apply(int16_t flag);

private:
    void raise();
    void restore();

    bool m_raised = false;
    int m_saved = 0;
};
