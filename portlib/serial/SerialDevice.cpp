#include "SerialDevice.h"

#include <QSerialPort>

#ifdef Q_OS_LINUX
#  include <linux/serial.h>
#  include <sys/ioctl.h>
#endif

namespace {

QSerialPort::Parity toQt(PortSettings::Parity parity)
{
    switch (parity) {
    case PortSettings::Parity::None: return QSerialPort::NoParity;
    case PortSettings::Parity::Even: return QSerialPort::EvenParity;
    case PortSettings::Parity::Odd: return QSerialPort::OddParity;
    case PortSettings::Parity::Mark: return QSerialPort::MarkParity;
    case PortSettings::Parity::Space: return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits toQt(PortSettings::StopBits stopBits)
{
    switch (stopBits) {
    case PortSettings::StopBits::One: return QSerialPort::OneStop;
    case PortSettings::StopBits::OneAndHalf: return QSerialPort::OneAndHalfStop;
    case PortSettings::StopBits::Two: return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}

// QSerialPort does the locking against other programs, the exclusive open,
// the raw mode and puts the port's settings back when it closes.
class QtSerialDevice : public SerialDevice
{
public:
    explicit QtSerialDevice(const std::string &path) : m_port(QString::fromStdString(path)) {}

    bool open(const PortSettings &settings)
    {
        m_port.setBaudRate(settings.baudRate);
        m_port.setParity(toQt(settings.parity));
        m_port.setDataBits(static_cast<QSerialPort::DataBits>(settings.dataBits));
        m_port.setStopBits(toQt(settings.stopBits));
        m_port.setFlowControl(QSerialPort::NoFlowControl);
        // Write-only: nothing is read, so no bytes pile up unread.
        return m_port.open(QIODevice::WriteOnly);
    }

    void setDtr(bool on) override { m_port.setDataTerminalReady(on); }
    void setRts(bool on) override { m_port.setRequestToSend(on); }
    void setBreak(bool on) override { m_port.setBreakEnabled(on); }

    // One TIOCMGET per reading.
    Line cts() override
    {
        const QSerialPort::PinoutSignals pins = m_port.pinoutSignals();
        switch (m_port.error()) {
        case QSerialPort::NoError:
            return pins.testFlag(QSerialPort::ClearToSendSignal) ? Line::High : Line::Low;
        case QSerialPort::ResourceError:
        case QSerialPort::DeviceNotFoundError:
            return Line::Gone;
        default:
            m_port.clearError();
            return Line::Unreadable;
        }
    }

#ifdef Q_OS_LINUX
    // The count and the level are two calls: a count read on either side of
    // the level that hasn't moved makes them a pair. A line that changes
    // faster than the three calls take gets the last try's pair.
    std::optional<CtsChanges> ctsChanges() override
    {
        const int descriptor = m_port.handle();
        std::optional<CtsChanges> reading;
        for (int attempt = 0; attempt < 5; ++attempt) {
            serial_icounter_struct before{};
            serial_icounter_struct after{};
            int lines = 0;
            if (ioctl(descriptor, TIOCGICOUNT, &before) != 0 || ioctl(descriptor, TIOCMGET, &lines) != 0
                || ioctl(descriptor, TIOCGICOUNT, &after) != 0)
                return std::nullopt;
            reading = CtsChanges{static_cast<uint32_t>(before.cts), (lines & TIOCM_CTS) != 0};
            if (after.cts == before.cts)
                break;
        }
        return reading;
    }

    int descriptor() const override { return m_port.handle(); }

    // ASYNC_LOW_LATENCY is the one flag an ordinary user may set.
    void askLowLatency() override
    {
        serial_struct serial{};
        if (ioctl(m_port.handle(), TIOCGSERIAL, &serial) == 0 && !(serial.flags & ASYNC_LOW_LATENCY)) {
            serial.flags |= ASYNC_LOW_LATENCY;
            ioctl(m_port.handle(), TIOCSSERIAL, &serial);
        }
    }
#else
    std::optional<CtsChanges> ctsChanges() override { return std::nullopt; }
#endif

    std::string errorText() const override { return m_port.errorString().toStdString(); }

    // Qt's text for a failed opening, with what it means here. Permission as
    // such is checked before opening, so Qt's permission error is its lock.
    std::string openingErrorText() const
    {
        switch (m_port.error()) {
        case QSerialPort::PermissionError:
            return "taken by another program (" + errorText() + ")";
        case QSerialPort::UnsupportedOperationError:
            return "not a serial port (" + errorText() + ")";
        default:
            return errorText();
        }
    }

private:
    QSerialPort m_port;
};

} // namespace

std::unique_ptr<SerialDevice> openSerialDevice(const std::string &path, const PortSettings &settings,
                                               std::string &error)
{
    auto device = std::make_unique<QtSerialDevice>(path);
    if (!device->open(settings)) {
        error = device->openingErrorText();
        return nullptr;
    }
    return device;
}
