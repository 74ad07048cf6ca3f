// windlog: records the wind from the same sensor, port and code as windmeter,
// without a window.
#include "Console.h"
#include "Module1.h"
#include "MqttPublisher.h"
#include "Options.h"
#include "PlotCommand.h"
#include "RecordFile.h"
#include "RecordFormat.h"
#include "Recorder.h"
#include "SensorPort.h"
#include "Signals.h"
#include "Toolkit.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

constexpr int usageErrorStatus = 2;
// How long the end waits for "offline" to reach the broker.
constexpr std::chrono::milliseconds mqttFarewellTimeout{400};

// windlog plot: drawing needs fonts, and so a GUI application, but never a
// display.
int plot(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform's chatter (no runtime folder, say) is no concern of a
    // program that only draws into a file; its own errors are its own lines.
    QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false"));
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("windlog"));
    return RunPlot(QGuiApplication::arguments().mid(2));
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "plot") == 0)
        return plot(argc, argv);
    PreferLeanEventDispatcher();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("windlog"));
    QCoreApplication::setApplicationVersion(QStringLiteral(WINDMETER_VERSION));

    const CommandLine commandLine = ParseCommandLine(QCoreApplication::arguments());
    switch (commandLine.action) {
    case CommandLine::Action::Help:
        std::printf("%s", qPrintable(HelpText()));
        return EXIT_SUCCESS;
    case CommandLine::Action::Version:
        std::printf("windlog %s\n", WINDMETER_VERSION);
        return EXIT_SUCCESS;
    case CommandLine::Action::UsageError:
        std::fprintf(stderr, "windlog: %s\n%s\n", qPrintable(commandLine.error), qPrintable(UsageHint()));
        return usageErrorStatus;
    case CommandLine::Action::Record:
        break;
    }
    const RecorderOptions &options = commandLine.options;

    Console console;
    RecordFile file(options.output, RecordHeader(options.format), console);
    if (const QString error = file.open(); !error.isEmpty()) {
        console.message(QStringLiteral("can't open %1: %2").arg(options.output, error));
        return EXIT_FAILURE;
    }
    std::unique_ptr<MqttPublisher> publisher;
    if (options.mqtt) {
        std::optional<QByteArray> password;
        if (const QString error = ReadMqttPassword(*options.mqtt, password); !error.isEmpty()) {
            console.message(error);
            return EXIT_FAILURE;
        }
        publisher = std::make_unique<MqttPublisher>(*options.mqtt, password, options.every, console);
        if (!publisher->start())
            return EXIT_FAILURE;
    }
    CatchSignals();
    const PortEntries &port = Module1::entries();
    SensorPort sensor(port, Module1::portStatus(), options.port, console);
    Recorder recorder(port, sensor, options.factor, options.every);

    // The outputs, each subscribed to the windows or the records it takes.
    QObject::connect(&recorder, &Recorder::recordMade, [&file, &options](const WindRecord &record) {
        file.write(RecordLine(record, options.format));
    });
    QObject::connect(&recorder, &Recorder::windowMeasured, [&console](const MeasuredWindow &window) {
        console.status(StatusLineText(window));
    });
    if (publisher) {
        QObject::connect(&recorder, &Recorder::windowMeasured, [&publisher](const MeasuredWindow &window) {
            publisher->publishWindow(window);
        });
        QObject::connect(&recorder, &Recorder::recordMade, [&publisher](const WindRecord &record) {
            publisher->publishRecord(record);
        });
    }

    recorder.start();
    while (!StopRequested()) {
        if (TakeReopenRequest())
            file.reopen();
        recorder.measureWindow();
    }
    recorder.finish();
    if (publisher && !publisher->finish(mqttFarewellTimeout)) {
        // Its thread is held by the resolver or a connect that won't return
        // soon: the process ends around it.
        (void)publisher.release();
        std::fflush(nullptr);
        std::_Exit(EXIT_SUCCESS);
    }
    return EXIT_SUCCESS;
}
