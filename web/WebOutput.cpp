#include "WebOutput.h"

#include "Console.h"
#include "HttpServer.h"
#include "LiveWind.h"
#include "WebSite.h"

#include <QFile>

#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace {

class WebOutput : public Output
{
public:
    explicit WebOutput(WebOutputSettings settings)
        : m_live(settings.station, settings.calibration, settings.sharedTo),
          m_site(m_live, settings.recordFile, settings.archive, settings.turbines),
          m_server(*settings.http, m_live, m_site),
          m_healthOf(std::move(settings.healthOf))
    {
        for (const AlarmChange &alarm : settings.alarms)
            m_live.setAlarm(alarm);
    }

    LiveWind &live() { return m_live; }
    HttpServer &server() { return m_server; }

    void addWindow(const MeasuredWindow &window) override
    {
        if (m_healthOf)
            m_live.setHealth(m_healthOf());
        m_live.addWindow(window);
        m_server.newsArrived();
    }
    void addRecord(const WindRecord &record) override { m_live.addRecord(record); }
    void alarmChanged(const AlarmChange &change) override { m_live.setAlarm(change); }
    void begin() override { m_server.begin(); }
    void stop() override { m_server.stop(); }
    bool finish(Clock::time_point deadline) override { return m_server.finish(deadline); }

private:
    LiveWind m_live;
    WebSite m_site;
    HttpServer m_server;
    const std::function<std::vector<OutputHealth>()> m_healthOf;
};

} // namespace

namespace {

// Only a regular file can be read back: reading a pipe, a FIFO or a terminal
// that windlog itself writes to would wait for ever.
bool canBeReadBack(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

BuiltOutput MakeWebOutput(WebOutputSettings settings, Console &console)
{
    if (!settings.http)
        return {};
    const HttpSettings http = *settings.http;
    if (!settings.recordFile.isEmpty() && !canBeReadBack(settings.recordFile)) {
        console.message(QStringLiteral("%1 is not a file that can be read back: the page's today starts from "
                                       "empty, and other days come from the archive alone")
                            .arg(settings.recordFile));
        settings.recordFile.clear();
    }
    const QString recordFile = settings.recordFile;
    auto web = std::make_unique<WebOutput>(std::move(settings));
    if (!recordFile.isEmpty() && !web->live().readBack(recordFile))
        console.message(QStringLiteral("can't read today's records back from %1").arg(recordFile));
    if (QString error; !web->server().start(error)) {
        console.message(QStringLiteral("can't serve the web page on %1: %2").arg(http.url(http.port), error));
        return BuiltOutput::failed(EXIT_FAILURE);
    }
    console.message(QStringLiteral("web page at %1").arg(http.url(web->server().port())));
    return {std::move(web)};
}

namespace {

OptionGroup webOptions()
{
    return {QStringLiteral("web"), QStringLiteral("The web page"), {
        {QStringLiteral("http"), QStringLiteral("[ADDRESS:]PORT"),
         QStringLiteral("Serve the live web page, its JSON API and metrics on [ADDRESS:]PORT: every interface without "
                        "ADDRESS, 127.0.0.1:8080 for this machine alone; port 0 picks a free one.")},
        {QStringLiteral("turbines"), QStringLiteral("DIR"),
         QStringLiteral("The turbines' power curves (CSV) that the page's site report offers (default "
                        WINDLOG_TURBINE_DIR ").")},
    }};
}

RoomReading readWeb(const Settings &settings, Station &station)
{
    std::optional<HttpSettings> http;
    if (const QString error = ReadHttpSettings(settings, http); !error.isEmpty())
        return RoomReading::error(error);
    if (!http) {
        if (settings.isSet(QStringLiteral("turbines")))
            return RoomReading::error(settings.located(QStringLiteral("turbines"), QStringLiteral("--turbines goes with --http")));
        return {};
    }
    station.nameShown = true;
    const QString turbines = settings.isSet(QStringLiteral("turbines")) ? settings.value(QStringLiteral("turbines"))
                                                                        : QStringLiteral(WINDLOG_TURBINE_DIR);
    // Built once every room has been read: the networks' pages are known then.
    return {{}, {}, [http, turbines, &station](Outputs &outputs) {
                return outputs.add(MakeWebOutput({http, station.name, station.calibration, station.recordFile, station.archive,
                                                  turbines, station.sharedTo, station.alarms,
                                                  [&outputs] { return outputs.health(); }},
                                                 station.console));
            }};
}

} // namespace

QString ReadHttpSettings(const Settings &settings, std::optional<HttpSettings> &http)
{
    if (!settings.isSet(QStringLiteral("http")))
        return {};
    HttpSettings given;
    if (const QString error = ParseHttpListen(settings.value(QStringLiteral("http")), given); !error.isEmpty())
        return settings.located(QStringLiteral("http"), error);
    http = given;
    return {};
}

const Room WebRoom{webOptions, readWeb};
