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
        if (const QString error = UploadEndpointFromEnvironment(upload.kind, endpoint); !error.isEmpty()) {
            console.message(error);
            return {{}, usageErrorStatus};
        }
        std::unique_ptr<UploadNetwork> network = MakeUploadNetwork(upload.kind, upload.station, secret, upload.position);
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
    WindRecord example;
    example.seconds = 60;
    example.mean = 3.5;
    example.gust = 5.0;
    example.lull = 2.0;
    example.mean2 = 3.6;
    for (const auto &uploader : uploaders) {
        const int interval = uploader->intervalSeconds();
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
    for (const UploadNetworkNames &network : UploadNetworks()) {
        const QString name = QLatin1String(network.name);
        group.options.push_back({QLatin1String(network.option), QLatin1String(network.stationName),
                                 QStringLiteral("Share the wind with %1 as the station %2.").arg(name, QLatin1String(network.stationName))});
        group.options.push_back({QLatin1String(network.secretFileOption), QStringLiteral("FILE"),
                                 QStringLiteral("Read %1 for %2 from the first line of FILE (else from %3, else from the "
                                                "service's credential %4).")
                                     .arg(QLatin1String(network.secretName), name, QLatin1String(network.secretVariable),
                                          QLatin1String(network.credential))});
    }
    group.options.push_back({QStringLiteral("cwop-position"), QStringLiteral("LAT,LON"),
                             QStringLiteral("The station's latitude and longitude in degrees (north and east positive), "
                                            "which CWOP's reports carry.")});
    group.options.push_back({QStringLiteral("upload-dry-run"), QString(),
                             QStringLiteral("Show the request that each network would be sent, every secret as ***, and end.")});
    return group;
}

// One network's station, secret file and position, when the settings name it.
QString readNetwork(const Settings &settings, const UploadNetworkNames &names, std::vector<UploadSettings> &networks)
{
    const QString station = QLatin1String(names.option), secretFile = QLatin1String(names.secretFileOption);
    if (!settings.isSet(station)) {
        if (settings.isSet(secretFile))
            return settings.located(secretFile, QStringLiteral("--%1 goes with --%2").arg(secretFile, station));
        return {};
    }
    UploadSettings upload;
    upload.kind = names.kind;
    upload.station = settings.value(station);
    if (!IsUploadStationId(upload.kind, upload.station)) {
        if (upload.kind == UploadNetworkKind::Cwop)
            return settings.located(station, QStringLiteral("--cwop takes a CWOP number (CW1234) or a callsign with its SSID (OK1ABC-13)"));
        return settings.located(station, QStringLiteral("--%1 takes the station's id: printable, no spaces, at most 64 characters").arg(station));
    }
    if (upload.kind == UploadNetworkKind::Cwop) {
        const QString position = QStringLiteral("cwop-position");
        if (!settings.isSet(position))
            return settings.located(station, QStringLiteral("--cwop needs --cwop-position LAT,LON: a weather report carries the station's position"));
        upload.position = ParsePosition(settings.value(position));
        if (!upload.position)
            return settings.located(position, QStringLiteral("--cwop-position takes LAT,LON in degrees: '%1' isn't").arg(settings.value(position)));
    }
    upload.secretFile = settings.value(secretFile);
    if (settings.isSet(secretFile) && upload.secretFile.isEmpty())
        return settings.located(secretFile, QStringLiteral("--%1 takes a file name").arg(secretFile));
    networks.push_back(upload);
    return {};
}

RoomReading readUploads(const Settings &settings, Station &station)
{
    UploadsSettings uploads;
    if (const QString error = ReadUploadsSettings(settings, uploads); !error.isEmpty())
        return RoomReading::error(error);
    if (uploads.networks.empty())
        return {};
    BuiltUploaders built = MakeUploaders(uploads.networks, {station.archive, station.recorder.everySeconds,
                                                            station.recorder.stillWarningSeconds}, station.console);
    if (!built.usageError.isEmpty())
        return RoomReading::error(built.usageError);
    if (built.exitStatus)
        return RoomReading::end(*built.exitStatus);
    if (uploads.dryRun)
        return RoomReading::end(ShowUploadRequests(built.uploaders));
    station.sharedTo = SharedPages(built.uploaders);
    // Handed over to the list when it is built; std::function wants a copy.
    auto uploaders = std::make_shared<std::vector<std::unique_ptr<Uploader>>>(std::move(built.uploaders));
    return {{}, {}, [uploaders](Outputs &outputs) {
                for (std::unique_ptr<Uploader> &uploader : *uploaders)
                    outputs.add(std::move(uploader));
                return std::optional<int>();
            }};
}

} // namespace

QString ReadUploadsSettings(const Settings &settings, UploadsSettings &uploads)
{
    for (const UploadNetworkNames &names : UploadNetworks()) {
        if (const QString error = readNetwork(settings, names, uploads.networks); !error.isEmpty())
            return error;
    }
    const QString position = QStringLiteral("cwop-position"), dryRun = QStringLiteral("upload-dry-run");
    if (settings.isSet(position) && std::none_of(uploads.networks.begin(), uploads.networks.end(), [](const UploadSettings &u) {
            return u.kind == UploadNetworkKind::Cwop;
        }))
        return settings.located(position, QStringLiteral("--cwop-position goes with --cwop"));
    uploads.dryRun = settings.isSet(dryRun);
    if (uploads.dryRun && uploads.networks.empty())
        return settings.located(dryRun, QStringLiteral("--upload-dry-run goes with --windguru, --windy, --wow, --wunderground or --cwop"));
    return {};
}

const Room UploadsRoom{uploadOptions, readUploads};
