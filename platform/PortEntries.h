#pragma once

#include "Port.h"

// The Port library's entries as a table of function pointers. The program
// calls the library through such a table: Module1 gives the real one, and
// tests can hand the same code a scripted one.
struct PortEntries
{
    decltype(&::OPENCOM) OPENCOM;
    decltype(&::CLOSECOM) CLOSECOM;
    decltype(&::DTR) DTR;
    decltype(&::RTS) RTS;
    decltype(&::TXD) TXD;
    decltype(&::CTS) CTS;
    decltype(&::TIMEINIT) TIMEINIT;
    decltype(&::TIMEREAD) TIMEREAD;
    decltype(&::REALTIME) REALTIME;
};
