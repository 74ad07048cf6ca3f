// A serial driver's way with the modem lines, on a pseudo-terminal: preloaded
// into a program that uses the real Port library, it answers the modem-line
// requests (TIOCMGET, TIOCGICOUNT, TIOCMIWAIT, TIOCMBIS/BIC/SET,
// TIOCGSERIAL/TIOCSSERIAL), tcsetattr and the driver's name in sysfs as the
// driver named in FAKE_DRIVER does, for a CTS line that pulses
// FAKE_PULSE_RATE_HZ times a second, each pulse FAKE_PULSE_WIDTH_US long,
// rising at whole multiples of the period on the steady clock (and, with
// FAKE_BOUNCE_US, chattering that long after each rise: 40 us closed, 40 us
// open). What each driver does, from the kernel's own source:
//   16550    (serial8250) counts every change, but only while its modem-status
//            interrupt is on: from the first TIOCMIWAIT after the last
//            tcsetattr; TIOCMIWAIT wakes at the next change
//   ftdi     (ftdi_sio) learns the lines from the status of each packet from the
//            adapter, every 16 ms, or 1 ms once ASYNC_LOW_LATENCY is set
//            (FAKE_FTDI_LATENCY_MS fixes it): one change counted a packet at
//            the most; TIOCMGET asks the adapter, and so sees the line as it is
//   cp210x   answers TIOCGICOUNT with a CTS count that stays 0 and refuses
//            TIOCMIWAIT
//   pl2303, ch341  keep no count (ENOTTY) but wake TIOCMIWAIT at each change
//            they are told of, every 1 ms at the most; TIOCMGET is the state
//            of the last notification
//   cdc_acm  reports CTS as always set, a count that stays 0, and refuses
//            TIOCMIWAIT
// sysfs names the driver for any terminal through its number
// (/sys/dev/char/MAJOR:MINOR/device/driver) and, unless FAKE_DRIVER_NAME_UNKNOWN
// is set (a node named otherwise than the kernel names it: a container's
// --device, a bind mount), through its name (/sys/class/tty/NAME/...).
// Without FAKE_DRIVER, or for any other request, the real calls answer.
#include <dlfcn.h>
#include <errno.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Nanoseconds = int64_t;
constexpr Nanoseconds millisecond = 1'000'000;
constexpr Nanoseconds chatter = 40'000;

Nanoseconds now()
{
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return Nanoseconds{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

double environmentNumber(const char *name, double fallback)
{
    const char *text = std::getenv(name);
    return text && *text ? std::atof(text) : fallback;
}

enum class Model { None, Uart16550, Ftdi, Cp210x, WakeUps, CdcAcm };

struct Driver
{
    Model model = Model::None;
    std::string name;
};

Driver configuredDriver()
{
    static const struct
    {
        std::string_view wanted;
        Driver driver;
    } drivers[] = {
        {"16550", {Model::Uart16550, "serial8250"}}, {"ftdi", {Model::Ftdi, "ftdi_sio"}},
        {"cp210x", {Model::Cp210x, "cp210x"}},       {"pl2303", {Model::WakeUps, "pl2303"}},
        {"ch341", {Model::WakeUps, "ch341-uart"}},   {"cdc_acm", {Model::CdcAcm, "cdc_acm"}},
    };
    const char *wanted = std::getenv("FAKE_DRIVER");
    for (const auto &known : drivers) {
        if (wanted && known.wanted == wanted)
            return known.driver;
    }
    return {};
}

// The sensor's contact as the line shows it.
class Line
{
public:
    Line()
        : m_period(static_cast<Nanoseconds>(1e9 / environmentNumber("FAKE_PULSE_RATE_HZ", 7))),
          m_width(static_cast<Nanoseconds>(environmentNumber("FAKE_PULSE_WIDTH_US", 5000) * 1000)),
          m_bounce(static_cast<Nanoseconds>(environmentNumber("FAKE_BOUNCE_US", 0) * 1000))
    {
    }

    bool high(Nanoseconds at) const
    {
        const Nanoseconds since = at % m_period;
        if (since >= m_width)
            return false;
        return since >= m_bounce || (since / chatter) % 2 == 0;
    }

    // The changes after one moment, up to and including another.
    int64_t changesBetween(Nanoseconds from, Nanoseconds to) const
    {
        int64_t changes = 0;
        for (Nanoseconds pulse = from / m_period * m_period; pulse <= to; pulse += m_period) {
            for (Nanoseconds edge : edgesOf(pulse)) {
                if (edge > from && edge <= to)
                    ++changes;
            }
        }
        return changes;
    }

    // The first change after a moment.
    Nanoseconds nextChange(Nanoseconds after) const
    {
        for (Nanoseconds pulse = after / m_period * m_period;; pulse += m_period) {
            for (Nanoseconds edge : edgesOf(pulse)) {
                if (edge > after)
                    return edge;
            }
        }
    }

private:
    // A pulse's rise, its chatter's changes and its fall, in order.
    std::vector<Nanoseconds> edgesOf(Nanoseconds rise) const
    {
        std::vector<Nanoseconds> edges{rise};
        bool closed = true;
        const Nanoseconds chatterEnd = std::min(m_bounce, m_width);
        for (Nanoseconds since = chatter; since < chatterEnd; since += chatter) {
            edges.push_back(rise + since);
            closed = !closed;
        }
        if (m_bounce < m_width) {
            if (!closed)
                edges.push_back(rise + m_bounce); // settles closed
            edges.push_back(rise + m_width);
        } else if (closed) {
            edges.push_back(rise + m_width);
        }
        return edges;
    }

    Nanoseconds m_period, m_width, m_bounce;
};

// What the driver has made of the line so far.
class FakeDriver
{
public:
    const Driver driver = configuredDriver();

    int lines()
    {
        std::lock_guard lock(m_mutex);
        return m_outputs | (ctsSeen(now()) ? TIOCM_CTS : 0) | TIOCM_DSR;
    }

    void setOutputs(unsigned long request, int bits)
    {
        std::lock_guard lock(m_mutex);
        const int outputs = bits & (TIOCM_DTR | TIOCM_RTS);
        m_outputs = request == TIOCMBIS ? (m_outputs | outputs) : request == TIOCMBIC ? (m_outputs & ~outputs) : outputs;
    }

    // The count of CTS changes, or -1 (ENOTTY) where the driver keeps none.
    int64_t ctsChanges()
    {
        std::lock_guard lock(m_mutex);
        switch (driver.model) {
        case Model::Uart16550:
            bringCountUpTo(now());
            return m_changes;
        case Model::Ftdi:
            advancePackets(now());
            return m_changes;
        case Model::Cp210x:
        case Model::CdcAcm:
            return 0;
        case Model::WakeUps:
        case Model::None:
            break;
        }
        return -1;
    }

    // TIOCMIWAIT: 0 at the next change the driver notices, -1 with errno.
    int waitForChange()
    {
        Nanoseconds until = 0;
        {
            std::lock_guard lock(m_mutex);
            const Nanoseconds start = now();
            switch (driver.model) {
            case Model::Uart16550:
                bringCountUpTo(start);
                m_interruptOn = true;
                until = m_line.nextChange(start);
                break;
            case Model::Ftdi:
                until = nextPacketChange(start);
                break;
            case Model::WakeUps:
                until = nextNotification(start);
                break;
            default:
                errno = ENOTTY;
                return -1;
            }
        }
        const timespec wake{static_cast<time_t>(until / 1'000'000'000), static_cast<long>(until % 1'000'000'000)};
        const int result = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
        if (result != 0) {
            errno = result;
            return -1;
        }
        return 0;
    }

    // A change of the port's settings turns a 16550's modem-status interrupt off.
    void settingsChanged()
    {
        std::lock_guard lock(m_mutex);
        bringCountUpTo(now());
        m_interruptOn = false;
    }

    bool serialInfo(serial_struct *info)
    {
        std::lock_guard lock(m_mutex);
        *info = serial_struct{};
        info->flags = m_lowLatency ? ASYNC_LOW_LATENCY : 0;
        return true;
    }

    void setSerialInfo(const serial_struct *info)
    {
        std::lock_guard lock(m_mutex);
        advancePackets(now());
        m_lowLatency = (info->flags & ASYNC_LOW_LATENCY) != 0;
    }

private:
    bool ctsSeen(Nanoseconds at)
    {
        switch (driver.model) {
        case Model::WakeUps:
            return m_line.high(at / millisecond * millisecond);
        case Model::CdcAcm:
            return true;
        default:
            return m_line.high(at);
        }
    }

    void bringCountUpTo(Nanoseconds at)
    {
        if (m_interruptOn)
            m_changes += m_line.changesBetween(m_countedTo, at);
        m_countedTo = at;
    }

    Nanoseconds packetInterval() const
    {
        const double fixed = environmentNumber("FAKE_FTDI_LATENCY_MS", 0);
        return fixed > 0 ? static_cast<Nanoseconds>(fixed * millisecond) : m_lowLatency ? millisecond : 16 * millisecond;
    }

    // Each packet carries the line's level at the moment it was made.
    void advancePackets(Nanoseconds at)
    {
        if (m_nextPacket == 0)
            m_nextPacket = at;
        for (; m_nextPacket <= at; m_nextPacket += packetInterval()) {
            const bool status = m_line.high(m_nextPacket);
            if (status != m_packetStatus)
                ++m_changes;
            m_packetStatus = status;
        }
    }

    // The first packet after a moment that brings a change, looked for up to
    // a second ahead: pulses that always fall between two packets bring none,
    // and the waiter then looks again a second later, as the driver would
    // go on waiting.
    Nanoseconds nextPacketChange(Nanoseconds after)
    {
        advancePackets(after);
        bool status = m_packetStatus;
        Nanoseconds packet = m_nextPacket;
        for (; packet < after + 1000 * millisecond; packet += packetInterval()) {
            if (m_line.high(packet) != status)
                return packet;
            status = m_line.high(packet);
        }
        return packet;
    }

    Nanoseconds nextNotification(Nanoseconds after) const
    {
        const Nanoseconds tick = after / millisecond * millisecond;
        const bool status = m_line.high(tick);
        for (Nanoseconds next = tick + millisecond;; next += millisecond) {
            if (m_line.high(next) != status)
                return next;
        }
    }

    std::mutex m_mutex;
    Line m_line;
    int m_outputs = 0;
    int64_t m_changes = 0;
    bool m_interruptOn = false;
    Nanoseconds m_countedTo = now();
    bool m_lowLatency = false;
    Nanoseconds m_nextPacket = 0;
    bool m_packetStatus = false;
};

FakeDriver &fake()
{
    static FakeDriver instance;
    return instance;
}

template <typename Function>
Function real(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int refused(int error)
{
    errno = error;
    return -1;
}

// The terminal requests that the driver answers; nothing for the others.
bool answer(unsigned long request, void *argument, int &result)
{
    FakeDriver &driver = fake();
    result = 0;
    switch (request) {
    case TIOCMGET:
        *static_cast<int *>(argument) = driver.lines();
        return true;
    case TIOCMBIS:
    case TIOCMBIC:
    case TIOCMSET:
        driver.setOutputs(request, *static_cast<int *>(argument));
        return true;
    case TIOCGICOUNT: {
        const int64_t changes = driver.ctsChanges();
        if (changes < 0) {
            result = refused(ENOTTY);
            return true;
        }
        auto *count = static_cast<serial_icounter_struct *>(argument);
        *count = serial_icounter_struct{};
        count->cts = static_cast<int>(static_cast<uint32_t>(changes));
        return true;
    }
    case TIOCMIWAIT:
        result = driver.waitForChange();
        return true;
    case TIOCGSERIAL:
        driver.serialInfo(static_cast<serial_struct *>(argument));
        return true;
    case TIOCSSERIAL:
        driver.setSerialInfo(static_cast<const serial_struct *>(argument));
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" int ioctl(int descriptor, unsigned long request, ...)
{
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    int result = 0;
    if (fake().driver.model != Model::None && isatty(descriptor) && answer(request, argument, result))
        return result;
    static const auto realIoctl = real<int (*)(int, unsigned long, ...)>("ioctl");
    return realIoctl(descriptor, request, argument);
}

extern "C" int tcsetattr(int descriptor, int when, const struct termios *settings)
{
    static const auto realTcsetattr = real<int (*)(int, int, const struct termios *)>("tcsetattr");
    const int result = realTcsetattr(descriptor, when, settings);
    if (fake().driver.model != Model::None && result == 0)
        fake().settingsChanged();
    return result;
}

// The driver's link in sysfs, for any terminal: /sys/dev/char/M:m/device/driver
// and /sys/class/tty/NAME/device/driver.
extern "C" ssize_t readlink(const char *path, char *buffer, size_t size)
{
    const std::string_view link(path);
    const std::string_view suffix = "/device/driver";
    const bool byName = link.rfind("/sys/class/tty/", 0) == 0, byNumber = link.rfind("/sys/dev/char/", 0) == 0;
    if (fake().driver.model != Model::None && byName && std::getenv("FAKE_DRIVER_NAME_UNKNOWN")) {
        errno = ENOENT;
        return -1;
    }
    if (fake().driver.model != Model::None && (byName || byNumber) && link.size() > suffix.size()
        && link.substr(link.size() - suffix.size()) == suffix) {
        const std::string target = "../../../bus/usb-serial/drivers/" + fake().driver.name;
        const size_t length = std::min(size, target.size());
        std::memcpy(buffer, target.data(), length);
        return static_cast<ssize_t>(length);
    }
    static const auto realReadlink = real<ssize_t (*)(const char *, char *, size_t)>("readlink");
    return realReadlink(path, buffer, size);
}
