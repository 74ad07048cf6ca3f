/*
 * Turns the upload options into uploaders and hands them to the program's outputs. UploadsRoom is
 * the way in: uploadOptions lists what can be given, and readUploads turns the settings into
 * networks with ReadUploadsSettings, then into uploaders with MakeUploaders. From there a dry run
 * prints example requests and ends, while a normal run notes the public pages and returns a
 * function that moves the uploaders into the outputs. No uploader is started here, and the first
 * error ends the whole reading.
 */
#include "Uploaders.h"

#include "Console.h"
#include "Recorder.h"

#include <QDateTime>

#include <algorithm>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int usageErrorStatus = 2;

} // namespace

// All or nothing: the first upload that fails returns a result without the uploaders built before
// it, which are destroyed with the local list. A missing secret comes back untold in usageError,
// while the other errors go to the console here and leave only an exit status.
BuiltUploaders MakeUploaders(const std::vector<UploadSettings> &uploads, const UploadHistorySettings &history,
                             Console &console)
{
    BuiltUploaders built;
    for (const UploadSettings &upload : uploads) {
        QByteArray secret;
        bool missing = false;
        if (const QString error = ReadUploadSecret(upload, secret, missing); !error.isEmpty()) {
            if (missing)
                return {{}, usageErrorStatus, error};
            console.message(error);
            return {{}, EXIT_FAILURE};
        }
        UploadEndpoint endpoint;
        if (const QString error = UploadEndpointFromEnvironment(*upload.network, endpoint); !error.isEmpty()) {
            console.message(error);
            return {{}, usageErrorStatus};
        }
        std::unique_ptr<UploadNetwork> network = upload.network->make(upload, secret);
        // Built before the network is moved into its uploader, because it asks the network for its
        // label and station. Without an archive it stays null, which the uploader takes as nothing
        // to catch up from.
        std::unique_ptr<UploadHistory> kept;
        if (!history.archive.isEmpty())
            kept = std::make_unique<UploadHistory>(history.archive, network->label(), network->station(),
                                                   history.stillWarningSeconds);
        built.uploaders.push_back(
            std::make_unique<Uploader>(std::move(network), endpoint, console, std::move(kept), history.recordSeconds));
    }
    return built;
}

int ShowUploadRequests(const std::vector<std::unique_ptr<Uploader>> &uploaders)
{
    // The printed line below spells these values out again as text, so the two must change
    // together. The mean has to be set, since the networks' requests read it without a check.
    WindRecord example;
    example.seconds = 60;
    example.mean = 3.5;
    example.gust = 5.0;
    example.lull = 2.0;
    example.mean2 = 3.6;
    for (const auto &uploader : uploaders) {
        const int interval = uploader->intervalSeconds();
        // Integer division rounds down to the last interval boundary, as for a real interval's
        // end: with 300 s, a time of 1000 becomes 900.
        example.time = QDateTime::currentSecsSinceEpoch() / interval * interval;
        const UploadNetwork &network = uploader->network();
        std::printf("# %s, every %d s, with an example: mean 3.5 m/s, gust 5.0 m/s, lull 2.0 m/s, 2-minute mean 3.6 m/s\n%s\n\n",
                    qPrintable(network.name()), interval,
                    qPrintable(network.request(example, interval, uploader->endpointUrl()).shown()));
    }
    return EXIT_SUCCESS;
}

std::vector<SharedTo> SharedPages(const std::vector<std::unique_ptr<Uploader>> &uploaders)
{
    std::vector<SharedTo> pages;
    for (const auto &uploader : uploaders)
        pages.push_back({uploader->network().name(), uploader->network().publicPage()});
    return pages;
}

namespace {

OptionGroup uploadOptions()
{
    OptionGroup group{QStringLiteral("uploads"), QStringLiteral("Sharing the wind"), {}};
    for (const UploadNetworkEntry *network : UploadNetworks()) {
        const QString name = QLatin1String(network->name);
        group.options.push_back({QLatin1String(network->option), QLatin1String(network->stationName),
                                 QStringLiteral("Share the wind with %1 as the station %2.").arg(name, QLatin1String(network->stationName))});
        group.options.push_back({QLatin1String(network->secretFileOption), QStringLiteral("FILE"),
                                 QStringLiteral("Read %1 for %2 from the first line of FILE (else from %3, else from the "
                                                "service's credential %4).")
                                     .arg(QLatin1String(network->secretName), name, QLatin1String(network->secretVariable),
                                          QLatin1String(network->credential))});
        // A network without options of its own has a null function here, so it must be tested
        // before the call.
        if (network->ownOptions) {
            for (Option &option : network->ownOptions())
                group.options.push_back(std::move(option));
        }
    }
    group.options.push_back({QStringLiteral("upload-dry-run"), QString(),
                             QStringLiteral("Show the request that each network would be sent, every secret as ***, and end.")});
    return group;
}

// The options of a network other than the one that names its station.
QStringList optionsWithStation(const UploadNetworkEntry &network)
{
    QStringList names{QLatin1String(network.secretFileOption)};
    if (network.ownOptions) {
        for (const Option &option : network.ownOptions())
            names.append(option.name);
    }
    return names;
}

// One network's station, secret file and own settings, when the settings
// name it.
QString readNetwork(const Settings &settings, const UploadNetworkEntry &network, std::vector<UploadSettings> &networks)
{
    const QString station = QLatin1String(network.option), secretFile = QLatin1String(network.secretFileOption);
    if (!settings.isSet(station)) {
        // Without its station a network is off, and any other option of it is then an error rather
        // than silently ignored: a secret file for windy without --windy gives
        // "--windy-password-file goes with --windy".
        for (const QString &other : optionsWithStation(network)) {
            if (settings.isSet(other))
                return settings.located(other, QStringLiteral("--%1 goes with --%2").arg(other, station));
        }
        return {};
    }
    UploadSettings upload{&network, settings.value(station), settings.value(secretFile), std::nullopt};
    if (const QString error = network.read(settings, upload); !error.isEmpty())
        return error;
    // An option given with an empty file name is told apart from one not given at all, which is
    // allowed because the secret can come from elsewhere.
    if (settings.isSet(secretFile) && upload.secretFile.isEmpty())
        return settings.located(secretFile, QStringLiteral("--%1 takes a file name").arg(secretFile));
    networks.push_back(upload);
    return {};
}

// Has four ways out: an error text, an empty reading when no network is named, an end with an exit
// status, or the function that adds the uploaders.
RoomReading readUploads(const Settings &settings, Station &station)
{
    UploadsSettings uploads;
    if (const QString error = ReadUploadsSettings(settings, uploads); !error.isEmpty())
        return RoomReading::error(error);
    if (uploads.networks.empty())
        return {};
    BuiltUploaders built = MakeUploaders(uploads.networks, {station.archive, station.recorder.everySeconds,
                                                            station.recorder.stillWarningSeconds}, station.console);
    // Must be tested before exitStatus: a missing secret sets both, and going by the status first
    // would end the program without telling the reason.
    if (!built.usageError.isEmpty())
        return RoomReading::error(built.usageError);
    if (built.exitStatus)
        return RoomReading::end(*built.exitStatus);
    // Comes after the building, so a dry run needs its secrets and endpoints in order just as a
    // real run does.
    if (uploads.dryRun)
        return RoomReading::end(ShowUploadRequests(built.uploaders));
    // Read before the move below, which leaves the built list empty.
    station.sharedTo = SharedPages(built.uploaders);
    // Handed over to the list when it is built; std::function wants a copy.
    auto uploaders = std::make_shared<std::vector<std::unique_ptr<Uploader>>>(std::move(built.uploaders));
    // Meant to run once: it moves each uploader out and leaves null pointers in the shared list.
    return {{}, {}, [uploaders](Outputs &outputs) {
                for (std::unique_ptr<Uploader> &uploader : *uploaders)
                    outputs.add(std::move(uploader));
                return std::optional<int>();
            }};
}

} // namespace

// Networks are read in the registry's order, up to the first error; those read before it are
// already in uploads.networks then, so the caller should use the result only when the returned
// text is empty.
QString ReadUploadsSettings(const Settings &settings, UploadsSettings &uploads)
{
    QStringList stations;
    for (const UploadNetworkEntry *network : UploadNetworks()) {
        if (const QString error = readNetwork(settings, *network, uploads.networks); !error.isEmpty())
            return error;
        stations.append(QStringLiteral("--") + QLatin1String(network->option));
    }
    const QString dryRun = QStringLiteral("upload-dry-run");
    uploads.dryRun = settings.isSet(dryRun);
    if (uploads.dryRun && uploads.networks.empty()) {
        // Taken off in a statement of its own, before the join, so that the last name appears only
        // after "or": "--a, --b or --c". It needs at least one network in the registry.
        const QString last = stations.takeLast();
        return settings.located(dryRun, QStringLiteral("--upload-dry-run goes with %1 or %2").arg(stations.join(QStringLiteral(", ")), last));
    }
    return {};
}

const Room UploadsRoom{uploadOptions, readUploads};
