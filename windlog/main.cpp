// windlog: records the wind from the same sensor, port and code as windmeter,
// without a window.
#include "AlarmRooms.h"
#include "ArchiveCommands.h"
#include "ArchiveRecorder.h"
#include "CalibrateCommand.h"
#include "CheckPortCommand.h"
#include "DatabaseRoom.h"
#include "Console.h"
#include "JournalOutput.h"
#include "MqttRoom.h"
#include "NearestName.h"
#include "Outputs.h"
#include "PlotCommand.h"
#include "PortLibrary.h"
#include "PortsCommand.h"
#include "RecordFileOutput.h"
#include "RecordWind.h"
#include "QualityRoom.h"
#include "RecorderRoom.h"
#include "ReportCommand.h"
#include "Recorder.h"
#include "ServiceNotifier.h"
#include "Settings.h"
#include "SettingsHelp.h"
#include "Signals.h"
#include "Uploaders.h"
#include "WebOutput.h"
#include "WorkerThread.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <functional>
#include <optional>
#include <variant>

namespace {

constexpr int usageErrorStatus = 2;
// How long the end waits, at most, for the outputs' threads: for the web
// pages' streams to close, "offline" to reach the broker, the uploads to let
// go of their requests and alarm commands that still run to end.
constexpr std::chrono::milliseconds farewellTime{400};

struct Command
{
    const char *name;
    int (*run)(const QStringList &arguments);
    const char *purpose;
};

// windlog's commands other than recording, in the order a new station needs
// them.
constexpr Command commands[] = {
    {"ports", RunPorts, "List this machine's serial ports: each one's driver and chip, whether it is the console, "
                        "whether you may open it, how windlog would count on it, and the --port that selects it."},
    {"check-port", RunCheckPort, "Send pulse trains through a plug that joins RTS to CTS (pins 7 and 8) and show "
                                 "how each way of counting saw them."},
    {"calibrate", RunCalibrate, "Fit a calibration line from the archive's windows beside a reference's speeds."},
    {"import", RunImport, "Fill an archive from record files, gzipped ones too."},
    {"summary", RunSummary, "Days, months or a year from the archive: means, gusts and the wind's distribution."},
    {"report", RunReport, "The site's wind as wind engineers judge it, and a turbine's yearly energy on it."},
    {"plot", RunPlot, "Draw a record file or a span of the archive as a picture (PNG or SVG)."},
};

// A command's run, with an application object (for windlog-png's folder,
// beside windlog's own); none for recording.
std::optional<int> runCommand(int argc, char *argv[])
{
    if (argc < 2)
        return std::nullopt;
    for (const Command &command : commands) {
        if (std::strcmp(argv[1], command.name) != 0)
            continue;
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("windlog"));
        InstallMessageHandler();
        return command.run(QCoreApplication::arguments().mid(2));
    }
    return std::nullopt;
}

// A first word that is no option and no command: a command mistyped, most
// likely ("windlog port").
QString unknownCommand(int argc, char *argv[])
{
    if (argc < 2 || argv[1][0] == '-')
        return {};
    QStringList names;
    for (const Command &command : commands)
        names.append(QLatin1String(command.name));
    const QString given = QString::fromLocal8Bit(argv[1]);
    const QString nearest = NearestName(given, names);
    return QStringLiteral("'%1' is no command of windlog's%2").arg(given, nearest.isEmpty() ? QString()
                                                                 : QStringLiteral("; did you mean 'windlog %1'?").arg(nearest));
}

// windlog's rooms, each with its options and its outputs: the recorder's
// own first, then the outputs in the order each window reaches them. The
// alarms come first, so that every output hears of the changes a window made
// before the window itself; systemd last, so that it hears of a window once
// every output has taken it.
const Room *const rooms[] = {&RecorderRoom, &QualityRoom, &AlarmBoardRoom, &JournalRoom, &RecordFileRoom, &ArchiveRoom, &MqttRoom,
                             &AlarmCommandRoom, &WebRoom, &UploadsRoom, &DatabaseRoom, &ServiceNotifierRoom};

std::vector<OptionGroup> optionGroups()
{
    std::vector<OptionGroup> groups;
    for (const Room *room : rooms)
        groups.push_back(room->options());
    return groups;
}

QString helpText()
{
    std::vector<OptionGroup> groups = optionGroups();
    groups.push_back(GeneralOptions());
    std::vector<CommandHelp> commandHelp;
    for (const Command &command : commands)
        commandHelp.push_back({QLatin1String(command.name), QLatin1String(command.purpose)});
    return SettingsHelp(QStringLiteral("Usage: windlog [options]\n       windlog COMMAND [options]"),
                        QStringLiteral("Records the wind measured by a cup anemometer on a serial port's control lines: a "
                                       "count of pulses every second, and a record of means and gusts every period. "
                                       "Without a command, windlog records with the options below."),
                        commandHelp, groups, HelpWidth());
}

int usageError(const QString &error)
{
    std::fprintf(stderr, "windlog: %s\nTry 'windlog --help' for more information.\n", qPrintable(error));
    return usageErrorStatus;
}

// The settings of the command line and the settings file; the exit status
// when they ask for something other than recording, or are wrong.
std::variant<Settings, int> readSettings(const QStringList &arguments, Console &console)
{
    SettingsReading reading = ReadSettings(optionGroups(), arguments, qEnvironmentVariable("WINDLOG_CONFIG"));
    switch (reading.action) {
    case SettingsReading::Action::Help:
        std::printf("%s", qPrintable(helpText()));
        return EXIT_SUCCESS;
    case SettingsReading::Action::Version:
        std::printf("windlog %s\n", WINDMETER_VERSION);
        return EXIT_SUCCESS;
    case SettingsReading::Action::UsageError:
        return usageError(reading.error);
    case SettingsReading::Action::Record:
        break;
    }
    if (!reading.file.isEmpty())
        console.message(QStringLiteral("settings from %1").arg(reading.file));
    for (const QString &note : reading.notes)
        console.message(note);
    return std::move(reading.settings);
}

// Every room's settings read, in the list's order; the builders of their
// outputs, or the exit status when windlog ends here.
std::variant<std::vector<std::function<std::optional<int>(Outputs &)>>, int> readRooms(const Settings &settings,
                                                                                       Station &station)
{
    std::vector<std::function<std::optional<int>(Outputs &)>> builders;
    for (const Room *room : rooms) {
        RoomReading reading = room->read(settings, station);
        if (!reading.usageError.isEmpty())
            return usageError(reading.usageError);
        if (reading.exitStatus)
            return *reading.exitStatus;
        if (reading.build)
            builders.push_back(std::move(reading.build));
    }
    if (const QString error = UnusedSettings(settings, station); !error.isEmpty())
        return usageError(error);
    return builders;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> status = runCommand(argc, argv))
        return *status;
    if (const QString error = unknownCommand(argc, argv); !error.isEmpty())
        return usageError(error);
    CatchSignals();
    InstallMessageHandler();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    Console console;
    auto settings = readSettings(arguments, console);
    if (const int *status = std::get_if<int>(&settings))
        return *status;
    Station station{console};
    auto builders = readRooms(std::get<Settings>(settings), station);
    if (const int *status = std::get_if<int>(&builders))
        return *status;
    console.message(QStringLiteral("calibration: %1").arg(station.calibration));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("windlog"));
    QCoreApplication::setApplicationVersion(QStringLiteral(WINDMETER_VERSION));
    // The Port library, each of its entries bound here, so that a library
    // that won't load or lacks an entry ends the program before it starts.
    DirectPortLibrary(station.port);
    QString libraryError;
    const PortEntries *port = BindPortLibrary(libraryError);
    if (!port) {
        console.message(libraryError);
        return EXIT_FAILURE;
    }

    Outputs outputs;
    for (const auto &build : std::get<0>(builders)) {
        if (const std::optional<int> status = build(outputs))
            return *status;
    }
    Recorder recorder(station.recorder, outputs, [&console](const QString &text) { console.message(text); });
    outputs.begin();
    const int status = RecordWind(*port, station.port, recorder, outputs, console);
    if (!outputs.finish(WorkerThread::Clock::now() + farewellTime))
        EndProcessAround(status);
    return status;
}
