// The entries of the simulated Port library.
#include "Port.h"
#include "Simulation.h"
#include "TextCopy.h"

namespace {
Simulation &simulation()
{
    static Simulation instance;
    return instance;
}
} // namespace

extern "C" {

int16_t OPENCOM(const char *settings) { return simulation().open(settings); }
void CLOSECOM(void) { simulation().close(); }
void DTR(int16_t level) { simulation().setDtr(level); }
void RTS(int16_t level) { simulation().setRts(level); }
void TXD(int16_t level) { simulation().setTxd(level); }
int16_t CTS(void) { return simulation().cts(); }
void TIMEINIT(void) { simulation().restartClock(); }
int32_t TIMEREAD(void) { return simulation().clockMilliseconds(); }
void REALTIME(int16_t flag) { simulation().setRealtime(flag); }
int16_t PORTSTATUS(void) { return simulation().status(); }
int64_t CTSRISES(void) { return simulation().driverRises(); }
int16_t CTSCOUNTING(char *driver, int32_t size)
{
    const int16_t counting = simulation().driverCounting();
    CopyText(counting == -2 ? "" : "simulated", driver, size);
    return counting;
}

}
