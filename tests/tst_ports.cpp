// windlog ports: the serial ports of a machine, read from a tree shaped like
// its /dev and /sys, as the kernel lays them out for a 16550 port, the
// console, an FTDI and a CDC-ACM adapter and a ttyS without a UART.
#include "PortsCommand.h"
#include "SerialPortList.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class PortsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void eachPortWithItsFacts();
    void howEachIsSelected();
    void onThisMachine();

private:
    void write(const QString &path, const QByteArray &content);
    void link(const QString &target, const QString &path);
    QString path(const QString &relative) const { return m_dir->filePath(relative); }

    std::unique_ptr<QTemporaryDir> m_dir;
    DeviceRoots m_roots;
};

void PortsTest::write(const QString &file, const QByteArray &content)
{
    QVERIFY(QDir().mkpath(QFileInfo(path(file)).path()));
    QFile out(path(file));
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(content) == content.size());
}

void PortsTest::link(const QString &target, const QString &file)
{
    QVERIFY(QDir().mkpath(QFileInfo(path(file)).path()));
    QVERIFY(QFile::link(target, path(file)));
}

void PortsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_roots = {path("dev"), path("sys"), path("sys/class/tty/console/active")};
    // The devices: /dev/null stands in for a character device that may be
    // opened, /dev/console for the console. Nothing here is opened.
    for (const char *name : {"ttyS1", "ttyS2", "ttyUSB0", "ttyACM0"})
        link("/dev/null", QStringLiteral("dev/%1").arg(name));
    link("/dev/console", "dev/ttyS0");
    write("sys/class/tty/console/active", "tty0\n");
    // ttyS0, ttyS1: 16550A ports, the first of them the console; ttyS2 no UART.
    for (const char *name : {"ttyS0", "ttyS1"}) {
        write(QStringLiteral("sys/devices/platform/serial8250/%1/type").arg(name), "4\n");
        link(path(QStringLiteral("sys/devices/platform/serial8250/%1").arg(name)), QStringLiteral("sys/class/tty/%1").arg(name));
        link(path("sys/bus/platform/drivers/serial8250"), QStringLiteral("sys/devices/platform/serial8250/%1/device/driver").arg(name));
    }
    write("sys/devices/platform/serial8250/ttyS2/type", "0\n");
    link(path("sys/devices/platform/serial8250/ttyS2"), "sys/class/tty/ttyS2");
    // The USB adapters: the tty below its interface, below the USB device.
    const QString ftdi = "sys/devices/pci0000:00/usb1/1-1";
    write(ftdi + "/idVendor", "0403\n");
    write(ftdi + "/idProduct", "6001\n");
    write(ftdi + "/manufacturer", "FTDI\n");
    write(ftdi + "/product", "FT232R USB UART\n");
    link(path(ftdi + "/1-1:1.0/ttyUSB0"), "sys/class/tty/ttyUSB0");
    link(path(ftdi + "/1-1:1.0"), ftdi + "/1-1:1.0/ttyUSB0/device");
    link(path("sys/bus/usb-serial/drivers/ftdi_sio"), ftdi + "/1-1:1.0/driver");
    link("../../ttyUSB0", "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3-if00-port0");
    const QString acm = "sys/devices/pci0000:00/usb1/1-2";
    write(acm + "/idVendor", "2341\n");
    write(acm + "/idProduct", "0043\n");
    link(path(acm + "/1-2:1.0/tty/ttyACM0"), "sys/class/tty/ttyACM0");
    link(path(acm + "/1-2:1.0"), acm + "/1-2:1.0/tty/ttyACM0/device");
    link(path("sys/bus/usb/drivers/cdc_acm"), acm + "/1-2:1.0/driver");
    QVERIFY(QDir().mkpath(path("sys/class/tty/tty0")));
    QVERIFY(QDir().mkpath(path("sys/class/tty/ptmx")));
}

void PortsTest::eachPortWithItsFacts()
{
    const std::vector<SerialPortFacts> ports = ListSerialPorts(m_roots);
    QStringList names;
    for (const SerialPortFacts &port : ports)
        names.append(port.name);
    QCOMPARE(names, (QStringList{"ttyACM0", "ttyS0", "ttyS1", "ttyUSB0"}));
    const SerialPortFacts &acm = ports[0], &console = ports[1], &uart = ports[2], &ftdi = ports[3];
    QCOMPARE(uart.chip, "16550A UART");
    QCOMPARE(uart.driver, "serial8250");
    QVERIFY(console.console && !uart.console && !ftdi.console);
    QCOMPARE(ftdi.chip, "FTDI FT232R USB UART (0403:6001)");
    QCOMPARE(ftdi.driver, "ftdi_sio");
    QCOMPARE(ftdi.aliases, QStringList{path("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3-if00-port0")});
    QCOMPARE(acm.chip, "USB 2341:0043");
    QCOMPARE(acm.driver, "cdc_acm");
    for (const SerialPortFacts &port : ports)
        QCOMPARE(port.refusal, QString());
}

// As windlog ports tells it: the console left alone, the way each is
// counted, and the --port that selects it, a USB adapter by its lasting name.
void PortsTest::howEachIsSelected()
{
    qunsetenv("PORT_COM1");
    qunsetenv("PORT_COM2");
    const QString text = PortsText(ListSerialPorts(m_roots), m_roots);
    const QString byId = path("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3-if00-port0");
    QCOMPARE(text, path("dev/ttyACM0") + ": USB 2341:0043, driver cdc_acm\n"
                   "    counts not at all: this driver reports CTS as always set, so no pulse can be seen; windlog "
                   "refuses the port\n"
                   "    you may open it\n"
                   "    measure on it with: windlog --port " + path("dev/ttyACM0") + "\n"
                   + path("dev/ttyS0") + ": 16550A UART, driver serial8250\n"
                   "    the system console: windlog never opens it\n"
                   + path("dev/ttyS1") + ": 16550A UART, driver serial8250\n"
                   "    counts by the driver's count of CTS changes, once it agrees with sampling\n"
                   "    you may open it\n"
                   "    measure on it with: windlog --port COM2\n"
                   + path("dev/ttyUSB0") + ": FTDI FT232R USB UART (0403:6001), driver ftdi_sio\n"
                   "    also " + byId + "\n"
                   "    counts by the driver's count of CTS changes, once it agrees with sampling\n"
                   "    you may open it\n"
                   "    measure on it with: windlog --port " + byId + "\n");
    // An adapter that PORT_COM1 already names is COM1.
    qputenv("PORT_COM1", byId.toLocal8Bit());
    QVERIFY(PortsText(ListSerialPorts(m_roots), m_roots).endsWith("measure on it with: windlog --port COM1\n"));
    qunsetenv("PORT_COM1");
    // A folder without a port: none.
    QVERIFY(ListSerialPorts({path("nothing"), path("nothing"), path("nothing")}).empty());
}

// On this machine's own /dev and /sys: each port listed, or a clear line
// that there is none; nothing opened.
void PortsTest::onThisMachine()
{
    QProcess process;
    process.start(QStringLiteral(WINDLOG_PROGRAM), {"ports"});
    QVERIFY(process.waitForFinished(5000));
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    if (process.exitCode() == 1) {
        QVERIFY2(errors.startsWith("windlog ports: this machine has no serial port"), qPrintable(errors));
        QCOMPARE(output, QString());
        return;
    }
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(errors, QString());
    QVERIFY2(output.startsWith("/dev/tty"), qPrintable(output));
    for (const QString &line : output.split('\n', Qt::SkipEmptyParts))
        QVERIFY2(line.startsWith("/dev/tty") || line.startsWith("    "), qPrintable(output));
}

QTEST_GUILESS_MAIN(PortsTest)
#include "tst_ports.moc"
