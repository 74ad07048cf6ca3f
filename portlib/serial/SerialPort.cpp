// The entries of the Port library on real serial ports.
#include "Clock.h"
#include "Port.h"
#include "Priority.h"
#include "SerialLines.h"
#include "TextCopy.h"

namespace {

SerialLines &lines()
{
    static SerialLines instance;
    return instance;
}

Clock millisecondClock;
Priority schedulingPriority;

} // namespace

extern "C" {

int16_t OPENCOM(const char *settings) { return lines().open(settings); }
void CLOSECOM(void) { lines().close(); }
void DTR(int16_t level) { lines().setDtr(level); }
void RTS(int16_t level) { lines().setRts(level); }
void TXD(int16_t level) { lines().setTxd(level); }
int16_t CTS(void) { return lines().cts(); }
void TIMEINIT(void) { millisecondClock.restart(); }
int32_t TIMEREAD(void) { return millisecondClock.milliseconds(); }
void REALTIME(int16_t flag) { schedulingPriority.apply(flag); }
int16_t PORTSTATUS(void) { return lines().status(); }
int64_t CTSRISES(void) { return lines().ctsRises(); }
int16_t CTSCOUNTING(char *driver, int32_t size)
{
    std::string name;
    const int16_t counting = lines().ctsCounting(name);
    CopyText(name, driver, size);
    return counting;
}

}
