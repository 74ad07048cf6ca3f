#pragma once

#include "Option.h"
#include "Settings.h"
#include "UploadNetwork.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct UploadNetworkEntry;

// A network to share the wind with, as the settings give it.
struct UploadSettings
{
    const UploadNetworkEntry *network = nullptr;
    QString station; // the network's id of the station
    QString secretFile; // empty: the secret comes from the environment or a credential
    std::optional<std::pair<double, double>> position; // latitude and longitude, for a network that carries it
};

// What a network's own file tells the rest of windlog: its names on the
// command line, in the environment and among the service's credentials, its
// settings and their checks, and how to make its protocol. Each network
// defines one; the registry (UploadNetworks) lists them.
struct UploadNetworkEntry
{
    const char *name; // as people know it, in the journal and on the page
    const char *option; // its option, which names the station: --OPTION STATION
    const char *secretFileOption; // the option of its secret's file
    const char *secretVariable; // the environment variable of its secret
    const char *credential; // its secret among the service's credentials
    const char *urlVariable; // the variable of its endpoint (for APRS-IS: HOST:PORT), for tests and mirrors
    const char *secretName; // "the station's password"
    const char *stationName; // what the network calls a station's id, for --help
    UploadNetwork::Transport transport = UploadNetwork::Transport::Http;
    // Options of the network's own beyond its station and secret file.
    std::vector<Option> (*ownOptions)() = nullptr;
    // Checks the station's id and reads the network's own settings into
    // `upload`; an error text when one is wrong.
    QString (*read)(const Settings &settings, UploadSettings &upload) = nullptr;
    // The secret that a station logs in with when it has none of its own;
    // none: it needs one.
    std::optional<QByteArray> (*secretWithoutOne)(const QString &station) = nullptr;
    std::unique_ptr<UploadNetwork> (*make)(const UploadSettings &settings, const QByteArray &secret) = nullptr;
};

// Every network, in the order of --help and of the uploaders.
const std::vector<const UploadNetworkEntry *> &UploadNetworks();

// A station's id for most networks: printable, no spaces, at most 64
// characters; an error text when it isn't one.
QString ReadStationId(const Settings &settings, UploadSettings &upload);
