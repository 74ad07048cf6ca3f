// The Port library on real serial ports, on pseudo-terminals and stand-ins:
// no test here opens a real serial device.
#include "CtsRiseCount.h"
#include "Debounce.h"
#include "DeviceCheck.h"
#include "PortSettings.h"
#include "PseudoTerminal.h"
#include "SerialLines.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <random>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(std::optional<PortSettings>)
using Samples = QList<std::pair<int, bool>>;

namespace {

int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
}

// A device that only writes down what is asked of it.
class RecordingDevice : public SerialDevice
{
public:
    RecordingDevice(QStringList &calls, const Line &line) : m_calls(calls), m_line(line) {}
    void setDtr(bool on) override { m_calls << QStringLiteral("dtr %1").arg(on); }
    void setRts(bool on) override { m_calls << QStringLiteral("rts %1").arg(on); }
    void setBreak(bool on) override { m_calls << QStringLiteral("break %1").arg(on); }
    Line cts() override
    {
        m_calls << QStringLiteral("cts");
        return m_line;
    }
    std::optional<CtsChanges> ctsChanges() override { return std::nullopt; }
    std::string errorText() const override { return "Input/output error"; }

private:
    QStringList &m_calls;
    const Line &m_line;
};

} // namespace

class SerialLinesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void parsesSettings_data();
    void parsesSettings();
    void parserAcceptsOnlyItsGrammar();
    void mapsPortsToDevices();
    void refusesUnfitDevices_data();
    void refusesUnfitDevices();
    void opensPseudoTerminal();
    void refusesPortHeldByAnother();
    void failedOpeningLeavesNoPortOpen();
    void leaksNoDescriptor();
    void setsLinesThroughDevice_data();
    void setsLinesThroughDevice();
    void readsCtsThroughDevice_data();
    void readsCtsThroughDevice();
    void linesWithoutPort();
    void ctsOfPseudoTerminal();
    void debounce_data();
    void debounce();
    void risesFromDriverChanges_data();
    void risesFromDriverChanges();
    void driverCountThroughLibrary_data();
    void driverCountThroughLibrary();
    void programUsesRealLibraryByDefault();

private:
    SerialLines makeLines(SerialLines::Opener opener = openSerialDevice);

    QStringList m_reports;
    QTemporaryDir m_dir;
    QString m_consoleList;
};

void SerialLinesTest::init()
{
    m_reports.clear();
    m_consoleList = m_dir.filePath(QStringLiteral("console-active"));
    QFile list(m_consoleList);
    QVERIFY(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
    list.write("tty0 ttyS0\n");
}

void SerialLinesTest::cleanup()
{
    qunsetenv("PORT_COM1");
    qunsetenv("PORT_COM2");
    qunsetenv("PORT_DEBOUNCE_US");
}

SerialLines SerialLinesTest::makeLines(SerialLines::Opener opener)
{
    return SerialLines({m_consoleList.toStdString(), std::move(opener),
                        [this](const std::string &line) { m_reports << QString::fromStdString(line); }});
}

void SerialLinesTest::parsesSettings_data()
{
    using Parity = PortSettings::Parity;
    using StopBits = PortSettings::StopBits;
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<std::optional<PortSettings>>("settings");

    const std::optional<PortSettings> none;
    QTest::newRow("the program's COM1") << QByteArray("COM1,9600,N,8,1")
                                        << std::optional(PortSettings{1, 9600, Parity::None, 8, StopBits::One});
    QTest::newRow("the program's COM2") << QByteArray("COM2,9600,N,8,1")
                                        << std::optional(PortSettings{2, 9600, Parity::None, 8, StopBits::One});
    QTest::newRow("other values") << QByteArray("COM12,115200,E,7,2")
                                  << std::optional(PortSettings{12, 115200, Parity::Even, 7, StopBits::Two});
    QTest::newRow("limits") << QByteArray("COM256,50,O,5,1.5")
                            << std::optional(PortSettings{256, 50, Parity::Odd, 5, StopBits::OneAndHalf});
    QTest::newRow("mark") << QByteArray("COM3,300,M,6,1")
                          << std::optional(PortSettings{3, 300, Parity::Mark, 6, StopBits::One});
    QTest::newRow("space") << QByteArray("COM3,300,S,6,1")
                           << std::optional(PortSettings{3, 300, Parity::Space, 6, StopBits::One});

    const char *const bad[] = {
        "", "COM1", "COM1,9600,N,8", "COM1,9600,N,8,1,", ",COM1,9600,N,8,1", "COM0,9600,N,8,1",
        "COM257,9600,N,8,1", "COM01,9600,N,8,1", "com1,9600,N,8,1", "COM,9600,N,8,1",
        "COM1,0,N,8,1", "COM1,-9600,N,8,1", "COM1,+9600,N,8,1", "COM1,99999999999,N,8,1",
        "COM1, 9600,N,8,1", "COM1,9600,N,8,1 ", "COM1,9600,n,8,1", "COM1,9600,X,8,1",
        "COM1,9600,N,9,1", "COM1,9600,N,4,1", "COM1,9600,N,8,3", "COM1,9600,N,8,1.0",
        "/dev/ttyS0", "/dev/ttyS0,9600,N,8,1", "COM1/../../dev/sda,9600,N,8,1",
        "COM1\n,9600,N,8,1", "COM1,9600,N,8,1,COM2",
    };
    for (const char *text : bad)
        QTest::addRow("bad: \"%s\"", text) << QByteArray(text) << none;
    QTest::newRow("bad: longer than any settings text")
        << QByteArray("COM1,9600,N,8,1") + QByteArray(100, ' ') << none;
}

void SerialLinesTest::parsesSettings()
{
    QFETCH(QByteArray, text);
    QFETCH(std::optional<PortSettings>, settings);
    QCOMPARE(parsePortSettings(text.constData()), settings);
}

// A bounded random search over texts near and far from valid ones: nothing
// crashes, and every text accepted is exactly the canonical form of what it
// parsed to, so no other text (a path, say) gets through.
void SerialLinesTest::parserAcceptsOnlyItsGrammar()
{
    std::mt19937 random(2026);
    auto below = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const std::string alphabet = "COM0123456789,.NEOMS+-e /\\\n\t";
    const std::string seeds[] = {"COM1,9600,N,8,1", "COM2,9600,N,8,1", "COM12,115200,E,7,2", "COM256,50,O,5,1.5"};
    long accepted = 0;
    const long tries = 300'000;
    for (long i = 0; i < tries; ++i) {
        std::string text;
        switch (i % 3) {
        case 0: // near a valid text: a few characters replaced, inserted or dropped
            text = seeds[below(std::size(seeds))];
            for (std::size_t edits = 1 + below(3); edits > 0 && !text.empty(); --edits) {
                const std::size_t at = below(text.size());
                const char c = alphabet[below(alphabet.size())];
                switch (below(3)) {
                case 0: text[at] = c; break;
                case 1: text.insert(at, 1, c); break;
                default: text.erase(at, 1);
                }
            }
            break;
        case 1: // the grammar's characters in any order
            for (std::size_t n = below(30); n > 0; --n)
                text += alphabet[below(alphabet.size())];
            break;
        default: // any bytes
            for (std::size_t n = below(40); n > 0; --n)
                text += static_cast<char>(1 + below(255));
        }
        if (const auto parsed = parsePortSettings(text.c_str())) {
            ++accepted;
            QCOMPARE(QString::fromStdString(portSettingsText(*parsed)), QString::fromStdString(text));
        }
    }
    qInfo("%ld texts, %ld accepted", tries, accepted);
    QVERIFY(accepted > 0);
}

void SerialLinesTest::mapsPortsToDevices()
{
    QCOMPARE(devicePathFor(1), std::string("/dev/ttyS0"));
    QCOMPARE(devicePathFor(2), std::string("/dev/ttyS1"));
    qputenv("PORT_COM1", "/dev/serial/by-id/usb-adapter");
    QCOMPARE(devicePathFor(1), std::string("/dev/serial/by-id/usb-adapter"));
    QCOMPARE(devicePathFor(2), std::string("/dev/ttyS1"));
    QVERIFY(!parsePortSettings(nullptr));
}

void SerialLinesTest::refusesUnfitDevices_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing") << "missing" << "No such file or directory";
    QTest::newRow("regular file") << "file" << "not a character device";
    QTest::newRow("folder") << "folder" << "not a character device";
    QTest::newRow("named pipe") << "fifo" << "not a character device"; // never opened: it would block
    QTest::newRow("not a terminal") << "/dev/null" << "not a serial port";
    QTest::newRow("the console") << "console" << "system console";
}

void SerialLinesTest::refusesUnfitDevices()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    PseudoTerminal console;
    QString path = m_dir.filePath(kind);
    if (kind == "file") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind == "folder") {
        QVERIFY(QDir(m_dir.path()).mkpath(kind));
    } else if (kind == "fifo") {
        QVERIFY(mkfifo(path.toLocal8Bit().constData(), 0600) == 0);
    } else if (kind == "console") {
        QFile list(m_consoleList);
        QVERIFY(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
        list.write(("tty0 " + console.consoleName() + "\n").c_str());
        path = QString::fromStdString(console.path());
    } else if (kind.startsWith('/')) {
        path = kind;
    }
    qputenv("PORT_COM1", path.toLocal8Bit());

    SerialLines lines = makeLines();
    QCOMPARE(lines.open("COM1,9600,N,8,1"), int16_t(0));
    QCOMPARE(m_reports.size(), 1);
    QVERIFY2(m_reports[0].startsWith("Port: COM1 (" + path + "): "), qPrintable(m_reports[0]));
    QVERIFY2(m_reports[0].contains(reason), qPrintable(m_reports[0]));
}

void SerialLinesTest::opensPseudoTerminal()
{
    PseudoTerminal com1, com2;
    qputenv("PORT_COM1", QByteArray::fromStdString(com1.path()));
    qputenv("PORT_COM2", QByteArray::fromStdString(com2.path()));
    SerialLines lines = makeLines();

    QCOMPARE(lines.open("COM1,9600,N,8,1"), int16_t(1));
    QCOMPARE(lines.open("COM1,9600,N,8,1"), int16_t(1)); // the port open already
    QCOMPARE(lines.open("COM2,9600,N,8,1"), int16_t(2)); // a switch, without CLOSECOM
    QCOMPARE(m_reports, QStringList());
    QCOMPARE(lines.open("COM1,9600,N,8,1 "), int16_t(0));
    QCOMPARE(m_reports.size(), 1);
    QVERIFY(m_reports[0].contains("settings not understood"));
}

void SerialLinesTest::refusesPortHeldByAnother()
{
    PseudoTerminal terminal;
    qputenv("PORT_COM1", QByteArray::fromStdString(terminal.path()));
    QSerialPort holder(QString::fromStdString(terminal.path()));
    QVERIFY(holder.open(QIODevice::ReadWrite));

    SerialLines lines = makeLines();
    QCOMPARE(lines.open("COM1,9600,N,8,1"), int16_t(0));
    QCOMPARE(lines.status(), int16_t(0));
    QCOMPARE(m_reports.size(), 1);
    QVERIFY2(m_reports[0].startsWith(QString::fromStdString("Port: COM1 (" + terminal.path() + "): taken")),
             qPrintable(m_reports[0]));
    // Tried again and again (as windlog does): the same reason is told once,
    // though the tries go to COM2 and COM1 in turn.
    qputenv("PORT_COM2", m_dir.filePath("missing").toLocal8Bit());
    for (int round = 0; round < 3; ++round) {
        QCOMPARE(lines.open("COM2,9600,N,8,1"), int16_t(0));
        QCOMPARE(lines.open("COM1,9600,N,8,1"), int16_t(0));
    }
    QCOMPARE(m_reports.size(), 2);
    QVERIFY2(m_reports[1].startsWith("Port: COM2 (" + m_dir.filePath("missing") + "): "), qPrintable(m_reports[1]));
    m_reports.removeLast();
    holder.close();
    QCOMPARE(lines.open("COM1,9600,N,8,1"), int16_t(1));
    QCOMPARE(lines.status(), int16_t(1));
    // Once it has opened, a new failure is told again.
    lines.close();
    QVERIFY(holder.open(QIODevice::ReadWrite));
    QCOMPARE(lines.open("COM1,9600,N,8,1"), int16_t(0));
    QCOMPARE(m_reports.size(), 2);
}

// Each opening closes the port before, even when the new one fails.
void SerialLinesTest::failedOpeningLeavesNoPortOpen()
{
    PseudoTerminal terminal;
    qputenv("PORT_COM1", QByteArray::fromStdString(terminal.path()));
    qputenv("PORT_COM2", m_dir.filePath("missing").toLocal8Bit());
    SerialLines lines = makeLines();
    QCOMPARE(lines.open("COM1,9600,N,8,1"), int16_t(1));
    QCOMPARE(lines.open("COM2,9600,N,8,1"), int16_t(0));

    QSerialPort other(QString::fromStdString(terminal.path()));
    QVERIFY2(other.open(QIODevice::ReadWrite), "COM1 is still held");
}

void SerialLinesTest::leaksNoDescriptor()
{
    PseudoTerminal com1, com2;
    qputenv("PORT_COM1", QByteArray::fromStdString(com1.path()));
    qputenv("PORT_COM2", QByteArray::fromStdString(com2.path()));
    SerialLines lines = makeLines();
    lines.open("COM1,9600,N,8,1"); // whatever Qt sets up once
    lines.close();

    const int before = openDescriptors();
    for (int round = 0; round < 2000; ++round) {
        QVERIFY(lines.open("COM1,9600,N,8,1"));
        QVERIFY(lines.open("COM2,9600,N,8,1"));
        if (round % 2)
            lines.close();
    }
    lines.close();
    QCOMPARE(openDescriptors(), before);
}

void SerialLinesTest::setsLinesThroughDevice_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("call");

    QTest::newRow("DTR on") << "DTR" << 1 << "dtr 1";
    QTest::newRow("DTR off") << "DTR" << 0 << "dtr 0";
    QTest::newRow("DTR -1 is on") << "DTR" << -1 << "dtr 1";
    QTest::newRow("RTS on") << "RTS" << 1 << "rts 1";
    QTest::newRow("RTS off") << "RTS" << 0 << "rts 0";
    QTest::newRow("TXD 1 holds break") << "TXD" << 1 << "break 1";
    QTest::newRow("TXD 0 is idle") << "TXD" << 0 << "break 0";
}

void SerialLinesTest::setsLinesThroughDevice()
{
    QFETCH(QString, entry);
    QFETCH(int, level);
    QFETCH(QString, call);

    QStringList calls;
    const SerialDevice::Line line = SerialDevice::Line::Low;
    qputenv("PORT_COM1", "/dev/null"); // a character device that is not the console
    SerialLines lines = makeLines([&](const std::string &, const PortSettings &, std::string &) {
        return std::make_unique<RecordingDevice>(calls, line);
    });
    QVERIFY(lines.open("COM1,9600,N,8,1"));
    if (entry == "DTR")
        lines.setDtr(int16_t(level));
    else if (entry == "RTS")
        lines.setRts(int16_t(level));
    else
        lines.setTxd(int16_t(level));
    QCOMPARE(calls, QStringList{call});
}

void SerialLinesTest::readsCtsThroughDevice_data()
{
    using Line = SerialDevice::Line;
    QTest::addColumn<Line>("line");
    QTest::addColumn<int>("reading");
    QTest::addColumn<int>("deviceReads"); // of three CTS calls
    QTest::addColumn<int>("reports");

    QTest::newRow("asserted") << Line::High << 1 << 3 << 0;
    QTest::newRow("not asserted") << Line::Low << 0 << 3 << 0;
    QTest::newRow("unreadable: told once") << Line::Unreadable << 0 << 3 << 1;
    QTest::newRow("gone: told once, not read again") << Line::Gone << 0 << 1 << 1;
}

void SerialLinesTest::readsCtsThroughDevice()
{
    QFETCH(SerialDevice::Line, line);
    QFETCH(int, reading);
    QFETCH(int, deviceReads);
    QFETCH(int, reports);

    QStringList calls;
    qputenv("PORT_COM1", "/dev/null");
    SerialLines lines = makeLines([&](const std::string &, const PortSettings &, std::string &) {
        return std::make_unique<RecordingDevice>(calls, line);
    });
    QVERIFY(lines.open("COM1,9600,N,8,1"));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(lines.cts(), int16_t(reading));
    lines.setDtr(0); // a gone device is left alone
    QCOMPARE(calls.count("cts"), deviceReads);
    QCOMPARE(calls.count("dtr 0"), line == SerialDevice::Line::Gone ? 0 : 1);
    QCOMPARE(m_reports.size(), reports);
    if (reports)
        QVERIFY2(m_reports[0].contains("Input/output error"), qPrintable(m_reports[0]));
}

void SerialLinesTest::linesWithoutPort()
{
    QStringList calls;
    const SerialDevice::Line line = SerialDevice::Line::High;
    qputenv("PORT_COM1", "/dev/null");
    SerialLines lines = makeLines([&](const std::string &, const PortSettings &, std::string &) {
        return std::make_unique<RecordingDevice>(calls, line);
    });
    QCOMPARE(lines.cts(), int16_t(0));
    lines.setDtr(1);
    lines.setRts(1);
    lines.setTxd(1);
    lines.close();
    QVERIFY(lines.open("COM1,9600,N,8,1"));
    QCOMPARE(lines.cts(), int16_t(1));
    lines.close();
    QCOMPARE(lines.cts(), int16_t(0));
    lines.setDtr(1);
    QCOMPARE(calls, QStringList{"cts"});
    QCOMPARE(m_reports, QStringList());
}

// A pseudo-terminal has no modem lines: the library tells so once and reads
// 0. When the other end hangs up the device is gone, as an unplugged adapter
// is: told once, 0 from then on, and the line entries don't fail.
void SerialLinesTest::ctsOfPseudoTerminal()
{
    PseudoTerminal terminal;
    qputenv("PORT_COM1", QByteArray::fromStdString(terminal.path()));
    SerialLines lines = makeLines();
    QVERIFY(lines.open("COM1,9600,N,8,1"));
    lines.setTxd(0);
    lines.setRts(0);
    lines.setDtr(1);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(lines.cts(), int16_t(0));
    QCOMPARE(m_reports.size(), 1);
    QVERIFY2(m_reports[0].contains("CTS can't be read"), qPrintable(m_reports[0]));

    QCOMPARE(lines.status(), int16_t(1)); // open, if without modem lines
    terminal.hangUp();
    for (int i = 0; i < 3; ++i)
        QCOMPARE(lines.cts(), int16_t(0));
    lines.setDtr(0);
    QCOMPARE(m_reports.size(), 2);
    QVERIFY2(m_reports[1].contains("has gone"), qPrintable(m_reports[1]));
    QCOMPARE(lines.status(), int16_t(-1)); // gone: windlog tells it from a calm
    lines.close();
    QCOMPARE(lines.status(), int16_t(0));
}

void SerialLinesTest::debounce_data()
{
    // Raw levels at moments (in microseconds), and the levels reported.
    QTest::addColumn<int>("holdMicroseconds");
    QTest::addColumn<Samples>("raw");
    QTest::addColumn<QList<bool>>("reported");

    QTest::newRow("off: the raw line")
        << 0 << Samples{{0, true}, {1, false}, {2, true}} << QList<bool>{true, false, true};
    QTest::newRow("a closure held long enough")
        << 100 << Samples{{0, false}, {10, true}, {50, true}, {110, true}, {300, true}}
        << QList<bool>{false, false, false, true, true};
    QTest::newRow("a blip shorter than the hold")
        << 100 << Samples{{0, true}, {50, false}, {60, true}, {200, true}}
        << QList<bool>{false, false, false, true};
    QTest::newRow("bounce, then closed")
        << 100 << Samples{{0, true}, {40, false}, {80, true}, {120, false}, {160, true}, {250, true}, {270, true}}
        << QList<bool>{false, false, false, false, false, false, true};
    QTest::newRow("an opening is settled too")
        << 100 << Samples{{0, true}, {150, true}, {200, false}, {250, true}, {400, false}, {520, false}}
        << QList<bool>{false, true, true, true, true, false};
}

void SerialLinesTest::debounce()
{
    QFETCH(int, holdMicroseconds);
    QFETCH(Samples, raw);
    QFETCH(QList<bool>, reported);

    Debounce settle{std::chrono::microseconds(holdMicroseconds)};
    const Debounce::Clock::time_point start;
    QList<bool> levels;
    for (const auto &[microseconds, level] : raw)
        levels << settle.filter(level, start + std::chrono::microseconds(microseconds));
    QCOMPARE(levels, reported);
}

// Installed beside the program, the real library is the one it loads, and
// PORT_COMn leads it to the port: here pseudo-terminals, never the console.
// Readings of the driver's count of CTS changes and of the line's level,
// one after another, against the rises that they make.
using DriverReadings = QList<std::pair<uint32_t, bool>>;

void SerialLinesTest::risesFromDriverChanges_data()
{
    QTest::addColumn<DriverReadings>("readings"); // the first starts the count
    QTest::addColumn<QList<int64_t>>("rises"); // after each later reading

    QTest::newRow("from low: every other change a rise")
        << DriverReadings{{0, false}, {1, true}, {2, false}, {4, false}, {7, true}}
        << QList<int64_t>{1, 1, 2, 4};
    QTest::newRow("from high: the first change a fall")
        << DriverReadings{{10, true}, {11, false}, {12, true}, {15, false}, {15, false}}
        << QList<int64_t>{0, 1, 2, 2};
    QTest::newRow("nothing moves") << DriverReadings{{5, true}, {5, true}, {5, true}} << QList<int64_t>{0, 0};
    QTest::newRow("a jump of many changes at once")
        << DriverReadings{{0, false}, {2000, false}, {2001, true}} << QList<int64_t>{1000, 1001};
    QTest::newRow("the driver's count wraps")
        << DriverReadings{{4294967290u, false}, {4, false}} << QList<int64_t>{5};
    // Levels that disagree with the count: a change lost between two
    // interrupts. The pulse still counts once, and the next window is exact.
    QTest::newRow("odd count between equal levels")
        << DriverReadings{{0, false}, {1, false}, {3, false}} << QList<int64_t>{1, 2};
    QTest::newRow("no change counted, yet the line rose")
        << DriverReadings{{0, false}, {0, true}, {2, true}} << QList<int64_t>{1, 2};
    QTest::newRow("even count between different levels")
        << DriverReadings{{0, true}, {2, false}, {2, false}} << QList<int64_t>{1, 1};
}

void SerialLinesTest::risesFromDriverChanges()
{
    QFETCH(DriverReadings, readings);
    QFETCH(QList<int64_t>, rises);

    CtsRiseCount count;
    count.start(readings.front().first, readings.front().second);
    QList<int64_t> counted;
    for (qsizetype i = 1; i < readings.size(); ++i) {
        count.update(readings[i].first, readings[i].second);
        counted << count.rises();
    }
    QCOMPARE(counted, rises);
}

// The real library's CTSRISES on a pseudo-terminal, with a driver's count
// faked by a preloaded ioctl: the state file is rewritten before each call.
void SerialLinesTest::driverCountThroughLibrary_data()
{
    QTest::addColumn<QStringList>("states"); // "CHANGES LEVEL" before each call, the first starting the count
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("answers");

    QTest::newRow("changes counted")
        << QStringList{"7 0", "9 0", "12 1", "13 0", "1013 0"} << QStringList{}
        << QStringList{"0", "1", "3", "3", "503"};
    QTest::newRow("from a high line")
        << QStringList{"1 1", "2 0", "3 1"} << QStringList{} << QStringList{"0", "0", "1"};
    QTest::newRow("a driver without a counter")
        << QStringList{} << QStringList{} << QStringList{"-1", "-1"};
    QTest::newRow("a contact debounced: its chatter would be counted")
        << QStringList{"0 0", "2 0"} << QStringList{"PORT_DEBOUNCE_US=500"} << QStringList{"-1"};
}

void SerialLinesTest::driverCountThroughLibrary()
{
    QFETCH(QStringList, states);
    QFETCH(QStringList, environment);
    QFETCH(QStringList, answers);

    PseudoTerminal terminal;
    const QString stateFile = m_dir.filePath(QStringLiteral("modem-state"));
    auto setState = [&](const QString &state) {
        QFile file(stateFile);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(state.toLatin1());
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(SERIAL_PORT_DIR));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FAKE_MODEM_COUNTER));
    env.insert(QStringLiteral("PORT_COM1"), QString::fromStdString(terminal.path()));
    if (!states.isEmpty())
        env.insert(QStringLiteral("FAKE_MODEM_STATE"), stateFile);
    for (const QString &setting : environment)
        env.insert(setting.section('=', 0, 0), setting.section('=', 1));
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(DRIVER_COUNT_PROBE), {});
    QVERIFY(probe.waitForStarted());
    auto answer = [&probe] {
        while (!probe.canReadLine() && probe.waitForReadyRead(5000)) {
        }
        return QString::fromLatin1(probe.readLine()).trimmed();
    };
    QCOMPARE(answer(), QStringLiteral("OPENCOM 1"));
    QStringList received;
    for (qsizetype i = 0; i < answers.size(); ++i) {
        if (i < states.size())
            setState(states[i]);
        probe.write("\n");
        received << answer();
    }
    probe.closeWriteChannel();
    QVERIFY(probe.waitForFinished(5000));
    QCOMPARE(received, answers);
}

void SerialLinesTest::programUsesRealLibraryByDefault()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer intercepts dlopen, so the loader takes the sanitizer's runtime, not the "
          "program, as the caller and does not search the program's run path");
#endif
    PseudoTerminal com1, com2;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    environment.insert(QStringLiteral("PORT_COM1"), QString::fromStdString(com1.path()));
    environment.insert(QStringLiteral("PORT_COM2"), QString::fromStdString(com2.path()));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(WINDMETER_PROGRAM), {});
    QVERIFY(program.waitForStarted());

    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(program.processId());
    auto opensCom2 = [&] {
        for (const QFileInfo &fd : QDir(descriptors).entryInfoList(QDir::System | QDir::NoDotAndDotDot))
            if (fd.symLinkTarget() == QString::fromStdString(com2.path()))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(opensCom2(), 10'000);
    program.terminate();
    QVERIFY(program.waitForFinished(10'000));
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(!errors.contains("windmeter:"), qPrintable(errors));
}

QTEST_GUILESS_MAIN(SerialLinesTest)
#include "tst_seriallines.moc"
