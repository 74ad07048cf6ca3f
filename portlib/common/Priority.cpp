#include "Priority.h"

#ifdef _WIN32
#  include <windows.h>
#else
#  include <cerrno>
#  include <sys/resource.h>
#endif

void Priority::apply(int16_t flag)
{
    if (flag == -1)
        raise();
    else if (flag == 0)
        restore();
}

#ifdef _WIN32

void Priority::raise()
{
    if (m_raised)
        return;
    m_saved = GetThreadPriority(GetCurrentThread());
    m_raised = SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
}

void Priority::restore()
{
    if (m_raised)
        SetThreadPriority(GetCurrentThread(), m_saved);
    m_raised = false;
}

#else

namespace {

constexpr int highestNice = -20;

// On Linux PRIO_PROCESS with 0 acts on the calling thread, which is the one
// that counts.
int currentNice()
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    return errno == 0 ? nice : 0;
}

bool setNice(int nice)
{
    return setpriority(PRIO_PROCESS, 0, nice) == 0;
}

// Without CAP_SYS_NICE an unprivileged user may go down to 20 - RLIMIT_NICE.
int lowestNiceAllowed()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0)
        return 20;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 40)
        return highestNice;
    return 20 - static_cast<int>(limit.rlim_cur);
}

} // namespace

void Priority::raise()
{
    if (m_raised)
        return;
    m_saved = currentNice();
    if (setNice(highestNice)) {
        m_raised = true;
        return;
    }
    const int allowed = lowestNiceAllowed();
    m_raised = allowed < m_saved && setNice(allowed);
}

void Priority::restore()
{
    if (m_raised)
        setNice(m_saved);
    m_raised = false;
}

#endif
