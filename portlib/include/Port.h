// The entries of the Port library, as the program calls them.
#pragma once

#include <stdint.h>

#if defined(PORT_BUILDING_LIBRARY) && defined(_WIN32)
#  define PORT_API __declspec(dllexport)
#elif defined(PORT_BUILDING_LIBRARY)
#  define PORT_API __attribute__((visibility("default")))
#else
#  define PORT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Opens the port named by a settings text such as "COM1,9600,N,8,1" and makes
// it the port the line entries act on; 0 when it can't be opened.
PORT_API int16_t OPENCOM(const char *settings);
PORT_API void CLOSECOM(void);
// Output lines: 1 on, 0 off.
PORT_API void DTR(int16_t level);
PORT_API void RTS(int16_t level);
PORT_API void TXD(int16_t level);
// The CTS input line: 1 asserted, 0 not (or no port).
PORT_API int16_t CTS(void);
// A millisecond clock: TIMEINIT restarts it at 0, TIMEREAD reads it.
PORT_API void TIMEINIT(void);
PORT_API int32_t TIMEREAD(void);
// -1 raises the scheduling priority for time-critical work, 0 restores it.
PORT_API void REALTIME(int16_t flag);

// Not one of the nine that every Port library has: callers look it up on its
// own and do without it where it is missing. The port the line entries act on:
// n of COMn while it is open and working, -n once its device has gone (a
// pulled USB adapter), 0 while no port is open.
PORT_API int16_t PORTSTATUS(void);
// Our own too, and looked up the same way: the rises of the CTS line since
// the first call after the port opened (which gives 0), as the port's driver
// counts them, without sampling; -1
// while no port is open or where the driver keeps no count of the line's
// changes (a pseudo-terminal, many USB adapters, the simulated line unless
// asked to act as such a driver).
PORT_API int64_t CTSRISES(void);
// Our own too, looked up the same way: how CTSRISES counts on the open port,
// chosen for the port's driver, whose name as the system gives it ("" where
// it can't be told) goes into `driver` (at most `size` bytes with the zero):
//  2: the driver wakes a waiting thread at each change of CTS that it
//     notices, and the line is read after each (PL2303, CH340/CH341);
//  1: the driver's count of the line's changes, which a thread waiting for
//     them keeps switched on (a 16550, FTDI, a driver not known to lack it);
//  0: no count: CTSRISES gives -1 and the line is to be sampled (CP210x,
//     whose count never moves; a pseudo-terminal);
// -1: the port can't show CTS at all (CDC-ACM): it reads as always set, so
//     neither a count nor sampling can see a pulse;
// -2: no port open.
PORT_API int16_t CTSCOUNTING(char *driver, int32_t size);

#ifdef __cplusplus
}
#endif
