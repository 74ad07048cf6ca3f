// windlog: records the wind from the same sensor, port and code as windmeter,
// without a window.
#include "Console.h"
#include "Counter.h"
#include "Module1.h"
#include "MqttPublisher.h"
#include "Options.h"
#include "PlotCommand.h"
#include "RecordFile.h"
#include "RecordFormat.h"
#include "Recorder.h"
#include "Signals.h"
#include "WindowQueue.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

constexpr int usageErrorStatus = 2;
// Windows that wait for outputs that are held up: an hour of them.
constexpr std::size_t windowQueueCapacity = 3600;
// How long the end waits for "offline" to reach the broker.
constexpr std::chrono::milliseconds mqttFarewellTimeout{250};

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

// Ends the process where it stands: for a thread that is held in a call that
// won't return soon (a look-up, a connect), which can't be waited for.
[[noreturn]] void endAround()
{
    std::fflush(nullptr);
    std::_Exit(EXIT_SUCCESS);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "plot") == 0)
        return plot(argc, argv);
    CatchSignals();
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

    // The Port library, each of its entries bound here, so that a library
    // that won't load or lacks an entry ends the program before it starts.
    const PortEntries &port = Module1::bindAllEntries();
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

    Recorder recorder(options.factor, options.every);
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

    // The counter's thread counts; this one makes records of what it hands
    // over, for as long as the outputs take.
    WindowQueue windows(windowQueueCapacity);
    Counter counter(port, Module1::portStatus(), options.port, windows);
    if (!StopRequested())
        counter.start(StopRequested);
    else
        windows.close();
    while (const std::optional<CountedWindow> window = windows.take()) {
        if (TakeReopenRequest())
            file.reopen();
        for (const QString &line : window->news)
            console.message(line);
        if (const int64_t dropped = windows.takeDropped()) {
            console.message(QStringLiteral("the outputs were held up for longer than the %1 windows that wait "
                                           "for them; %2 window(s) were dropped")
                                .arg(windowQueueCapacity)
                                .arg(dropped));
        }
        recorder.add(*window);
    }
    counter.join();
    recorder.finish();

    if (publisher && !publisher->finish(mqttFarewellTimeout)) {
        (void)publisher.release(); // its thread still uses it
        endAround();
    }
    return EXIT_SUCCESS;
}
