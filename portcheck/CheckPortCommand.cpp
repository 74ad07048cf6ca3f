#include "CheckPortCommand.h"

#include "DriverCountCheck.h"
#include "LoopbackTrain.h"
#include "Module1.h"
#include "PortChoice.h"
#include "PortLibrary.h"
#include "Signals.h"
#include "PortHandling.h"
#include "RealtimePriority.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int usageErrorStatus = 2;

const char usage[] = "Usage: windlog check-port COM1|COM2|DEVICE\n"
                     "Sends pulse trains on the port's RTS line, for a plug that joins RTS to CTS, and shows what\n"
                     "sampling and the port's driver counted of each, and how windlog will count on this port.\n";

// From 10 to 120 pulses a second (a wind of about 60 m/s), each from 1 to
// 10 ms wide, where it is less than half the period.
QList<PulseTrain> trains()
{
    QList<PulseTrain> all;
    for (int perSecond : {10, 30, 60, 120}) {
        for (int milliseconds : {1, 2, 5, 10}) {
            if (milliseconds * 2 * perSecond < 1000)
                all.append({perSecond, std::chrono::milliseconds(milliseconds)});
        }
    }
    return all;
}

QString countingName(int16_t counting)
{
    switch (counting) {
    case 1: return QStringLiteral("the driver's count of the line's changes");
    case 2: return QStringLiteral("the driver's wake-ups at each change");
    default: return QStringLiteral("sampling");
    }
}

void print(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
}

// The table's rows as they are measured, and the way windlog will count:
// by the driver where it offers a count that agreed with what was sent
// wherever sampling did, as windlog checks it before trusting it.
int checkTrains(const PortEntries &port, int16_t counting)
{
    const Module1::CtsRisesFunction ctsRises = counting > 0 ? Module1::ctsRises() : nullptr;
    print(QStringLiteral("%1 %2 %3 %4 %5").arg("pulses/s", 8).arg("width", 6).arg("sent", 5).arg("sampled", 8)
              .arg("driver", 7));
    DriverCountCheck check;
    int cameBack = 0;
    DriverCountCheck::Clock::time_point at{};
    for (const PulseTrain &train : trains()) {
        if (StopRequested())
            return EXIT_FAILURE;
        const TrainCount count = SendAndCount(port, ctsRises, train);
        print(QStringLiteral("%1 %2 %3 %4 %5")
                  .arg(train.perSecond, 8)
                  .arg(QStringLiteral("%1 ms").arg(train.width.count() / 1000), 6)
                  .arg(count.sent, 5)
                  .arg(count.sampled, 8)
                  .arg(count.driver ? QString::number(*count.driver) : QStringLiteral("-"), 7));
        cameBack += count.sampled + static_cast<int>(count.driver.value_or(0));
        if (count.driver && count.sampled >= count.sent - 1)
            check.compare(*count.driver, count.sampled, at += DriverCountCheck::checkEvery);
    }
    if (cameBack == 0) {
        print(QStringLiteral("Nothing came back on CTS: is the plug joining RTS to CTS in place?"));
        return EXIT_FAILURE;
    }
    const bool byDriver = check.verdict() == DriverCountCheck::Verdict::Trusted;
    print(QStringLiteral("windlog will count by %1.")
              .arg(byDriver ? countingName(counting) + QStringLiteral(", once it has agreed with sampling")
                            : QStringLiteral("sampling")
                                  + (counting > 0 ? QStringLiteral(": the driver's count did not agree with what was sent")
                                                  : QString())));
    return EXIT_SUCCESS;
}

} // namespace

int RunCheckPort(const QStringList &arguments)
{
    if (arguments.value(0) == QLatin1String("--help") || arguments.value(0) == QLatin1String("-h")) {
        std::printf("%s", usage);
        return EXIT_SUCCESS;
    }
    QString error;
    const std::optional<PortChoice> choice = arguments.size() == 1 ? ParsePortChoice(arguments[0], error) : std::nullopt;
    if (!choice) {
        std::fprintf(stderr, "windlog check-port: give the port: COM1, COM2 or a device such as /dev/ttyUSB0\n%s", usage);
        return usageErrorStatus;
    }
    CatchSignals();
    DirectPortLibrary(*choice);
    const PortEntries *port = BindPortLibrary(error);
    if (!port) {
        std::fprintf(stderr, "windlog check-port: %s\n", qPrintable(error));
        return EXIT_FAILURE;
    }
    const QString name = choice->nameOf(choice->number);
    const QByteArray settings = QStringLiteral("COM%1,9600,N,8,1").arg(choice->number).toLatin1();
    if (port->OPENCOM(settings.constData()) == 0) {
        std::fprintf(stderr, "windlog check-port: %s can't be opened ('windlog ports' tells why a port may not be)\n",
                     qPrintable(name));
        return EXIT_FAILURE;
    }
    SetSensorLines(*port); // the sensor's power, if one is there; RTS off until a train
    const QString priority = RealtimePriority::runCallingThreadAt(RealtimePriority::counting, "check-port");
    char driverName[64] = {};
    const Module1::CtsCountingFunction ctsCounting = Module1::ctsCounting();
    const int16_t counting = ctsCounting ? ctsCounting(driverName, sizeof driverName) : 0;
    const QString driver = driverName[0] ? QString::fromLocal8Bit(driverName) : QStringLiteral("driver unknown");
    int status = EXIT_FAILURE;
    if (counting == -1) {
        print(QStringLiteral("%1 (%2) can't show the CTS line: it reports it as always set. windlog refuses this port.")
                  .arg(name, driver));
    } else {
        print(QStringLiteral("%1 (%2): the driver offers %3%4.")
                  .arg(name, driver, counting > 0 ? countingName(counting) : QStringLiteral("no count"),
                       priority.isEmpty() ? QString() : QStringLiteral("; at normal priority, sampling may miss pulses")));
        status = checkTrains(*port, counting);
    }
    // As the recorder leaves it, whether the check ended or was stopped: the
    // lines off and the port closed.
    ShutDown(*port);
    if (const int signal = StopSignal()) {
        std::fprintf(stderr, "windlog check-port: stopped; %s's lines are off\n", qPrintable(name));
        return 128 + signal;
    }
    return status;
}
