// A Port library that lacks the one entry named by WITHOUT_<ENTRY>.
#include "Port.h"

extern "C" {
#ifndef WITHOUT_OPENCOM
int16_t OPENCOM(const char *) { return 1; }
#endif
#ifndef WITHOUT_CLOSECOM
void CLOSECOM(void) {}
#endif
#ifndef WITHOUT_DTR
void DTR(int16_t) {}
#endif
#ifndef WITHOUT_RTS
void RTS(int16_t) {}
#endif
#ifndef WITHOUT_TXD
void TXD(int16_t) {}
#endif
#ifndef WITHOUT_CTS
int16_t CTS(void) { return 0; }
#endif
#ifndef WITHOUT_TIMEINIT
void TIMEINIT(void) {}
#endif
#ifndef WITHOUT_TIMEREAD
int32_t TIMEREAD(void) { return 0; }
#endif
#ifndef WITHOUT_REALTIME
void REALTIME(int16_t) {}
#endif
}
