#pragma once

// SIGTERM and SIGINT ask the recorder to stop, and set a deadline: whatever
// holds the program up (a write that never returns, a file that won't open),
// it ends with status 0 at the latest 1.4 s after the signal. SIGHUP asks it to
// reopen its file. The handlers only note the requests; the counter and the
// recorder act on them between two windows.
void CatchSignals();
bool StopRequested();
// The signal that asked to stop (SIGTERM, SIGINT); 0 while none has.
int StopSignal();
// Whether SIGHUP came since the last call.
bool TakeReopenRequest();
