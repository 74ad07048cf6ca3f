#include "RealtimePriority.h"

#include <cerrno>

#ifdef Q_OS_LINUX
#  include <pthread.h>
#  include <sched.h>
#  include <sys/prctl.h>
#endif

namespace RealtimePriority {

#ifdef Q_OS_LINUX

QString runCallingThreadAt(int priority, const char *threadName)
{
    pthread_setname_np(pthread_self(), threadName);
    // A sleeping sampler wakes this much after its time at the latest.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const sched_param parameters{.sched_priority = priority};
    // 0 is the calling thread; a process that it starts gets the normal policy.
    if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &parameters) != 0)
        return qt_error_string(errno);
    return {};
}

#else

QString runCallingThreadAt(int, const char *)
{
    return QStringLiteral("not done on this system");
}

#endif

QString refusalNews(const QString &reason)
{
    return QStringLiteral("counting runs at normal priority, as real-time priority was refused (%1): while the "
                          "machine is busy, pulses a few ms wide can be missed; allow it with a real-time "
                          "limit of %2 (LimitRTPRIO= in a service, rtprio in limits.conf) or CAP_SYS_NICE")
        .arg(reason)
        .arg(counting);
}

} // namespace RealtimePriority
