#include "UploadNetworkEntry.h"

#include "Cwop.h"
#include "MetOfficeWow.h"
#include "WeatherUnderground.h"
#include "WindGuru.h"
#include "Windy.h"

#include <algorithm>

// The one list of networks: a new one is its file and a line here.
const std::vector<const UploadNetworkEntry *> &UploadNetworks()
{
    static const std::vector<const UploadNetworkEntry *> networks{
        &WindGuruNetwork,
        &WindyNetwork,
        &MetOfficeWowNetwork,
        &WeatherUndergroundNetwork,
        &CwopNetwork,
    };
    return networks;
}

QString ReadStationId(const Settings &settings, UploadSettings &upload)
{
    const QString option = QLatin1String(upload.network->option);
    const QString &id = upload.station;
    if (id.isEmpty() || id.size() > 64 || !std::all_of(id.begin(), id.end(), [](QChar c) { return c.isPrint() && !c.isSpace(); }))
        return settings.located(option, QStringLiteral("--%1 takes the station's id: printable, no spaces, at most 64 characters").arg(option));
    return {};
}
