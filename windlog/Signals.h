#pragma once

// SIGTERM and SIGINT ask the recorder to stop; SIGHUP asks it to reopen its
// file. The handlers only note the request: the recorder acts on it between
// two counting windows.
void CatchSignals();
bool StopRequested();
// Whether SIGHUP came since the last call.
bool TakeReopenRequest();
