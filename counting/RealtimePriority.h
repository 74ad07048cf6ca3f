#pragma once

#include <QString>

// The counting thread's scheduling. On a busy machine a thread at the normal
// policy waits behind every other runnable one, however nice it is, and a
// sampler that wakes late misses the pulses of a gust; a real-time policy
// runs it first. Only the thread that calls this gets it: the outputs and
// servers stay at the normal policy, and so does any process started from
// this thread.
namespace RealtimePriority {

// Low among real-time priorities: above every normal thread, below the
// kernel's own interrupt threads (50).
constexpr int counting = 10;

// Puts the calling thread under SCHED_FIFO at `priority`, with the least
// timer slack and a name for ps and top; gives nothing when it could, else
// why not in the system's words.
QString runCallingThreadAt(int priority, const char *threadName);

// The one line that tells a user who runs it without the right what that costs.
QString refusalNews(const QString &reason);

} // namespace RealtimePriority
