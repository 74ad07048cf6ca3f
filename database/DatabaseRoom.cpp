#include "DatabaseRoom.h"

#include "Console.h"
#include "Secret.h"

#include <cstdlib>

namespace {

OptionGroup databaseOptions()
{
    const DatabaseSettings defaults;
    return {QStringLiteral("database"), QStringLiteral("A time-series database"), {
        {QStringLiteral("database"), QStringLiteral("URL"),
         QStringLiteral("Send every record to the time-series database whose line-protocol write URL is URL: "
                        "http://HOST:8428/write for VictoriaMetrics, http://HOST:8086/write?db=DB for InfluxDB 1.x, "
                        "and for InfluxDB 2.x its /api/v2/write?org=ORG&bucket=BUCKET (or https). With --archive it "
                        "sends from the archive, and catches up what the database missed.")},
        {QStringLiteral("database-user"), QStringLiteral("NAME"),
         QStringLiteral("Log in to the database as NAME, with the secret as its password (else the secret is a token).")},
        {QStringLiteral("database-secret-file"), QStringLiteral("FILE"),
         QStringLiteral("Read the database's password or token from the first line of FILE (else from "
                        "WINDLOG_DATABASE_SECRET, else from the service's credential database-secret).")},
        {QStringLiteral("database-cafile"), QStringLiteral("FILE"),
         QStringLiteral("Check the database's TLS certificate against the CA in FILE instead of the system's.")},
        {QStringLiteral("database-batch"), QStringLiteral("RECORDS"),
         QStringLiteral("Send at most RECORDS records in one request (default %1).").arg(defaults.batchRecords)},
        {QStringLiteral("database-backfill-days"), QStringLiteral("DAYS"),
         QStringLiteral("Send the database no record older than DAYS days: how far back it catches up from the "
                        "archive, and how long a record waits for a database that doesn't take it (default %1).")
             .arg(defaults.backfillDays)},
    }};
}

// A whole number of the option's, from `lowest` to `highest`.
QString readWholeNumber(const Settings &settings, const QString &name, int lowest, int highest, const QString &unit,
                        int &value)
{
    if (!settings.isSet(name))
        return {};
    bool ok = false;
    const int read = settings.value(name).toInt(&ok);
    if (!ok || read < lowest || read > highest)
        return settings.located(name, QStringLiteral("--%1 takes a whole number of %2 from %3 to %4, not '%5'")
                                          .arg(name, unit)
                                          .arg(lowest)
                                          .arg(highest)
                                          .arg(settings.value(name)));
    value = read;
    return {};
}

RoomReading readDatabase(const Settings &settings, Station &station)
{
    std::optional<DatabaseOptions> database;
    if (const QString error = ReadDatabaseOptions(settings, database); !error.isEmpty())
        return RoomReading::error(error);
    if (!database)
        return {};
    station.nameShown = true; // the lines' tag
    database->output.station = station.name;
    database->output.recordSeconds = station.recorder.everySeconds;
    QByteArray secret;
    bool missing = false;
    if (const QString error = ReadDatabaseSecret(*database, secret, missing); !error.isEmpty()) {
        if (missing)
            return RoomReading::error(error);
        station.console.message(error);
        return RoomReading::end(EXIT_FAILURE);
    }
    database->output.target.secret = secret;
    return {{}, {}, [database = std::move(*database), &station](Outputs &outputs) {
                std::unique_ptr<UploadHistory> history;
                if (!station.archive.isEmpty())
                    history = std::make_unique<UploadHistory>(station.archive, "database",
                                                              database.output.target.shown, std::nullopt);
                outputs.add(std::make_unique<DatabaseOutput>(database.output, station.console, std::move(history)));
                return std::optional<int>();
            }};
}

} // namespace

QString ReadDatabaseOptions(const Settings &settings, std::optional<DatabaseOptions> &database)
{
    const QString url = QStringLiteral("database");
    if (!settings.isSet(url)) {
        for (const Option &option : databaseOptions().options) {
            if (option.name != url && settings.isSet(option.name))
                return settings.located(option.name, QStringLiteral("--%1 goes with --database").arg(option.name));
        }
        return {};
    }
    DatabaseOptions given;
    if (const QString error = ParseDatabaseUrl(settings.value(url), given.output.target); !error.isEmpty())
        return settings.located(url, error);
    given.output.target.user = settings.value(QStringLiteral("database-user"));
    given.secretFile = settings.value(QStringLiteral("database-secret-file"));
    given.output.caFile = settings.value(QStringLiteral("database-cafile"));
    if (const QString error = readWholeNumber(settings, QStringLiteral("database-batch"), 1, 100000,
                                              QStringLiteral("records"), given.output.batchRecords);
        !error.isEmpty())
        return error;
    if (const QString error = readWholeNumber(settings, QStringLiteral("database-backfill-days"), 1, 36600,
                                              QStringLiteral("days"), given.output.backfillDays);
        !error.isEmpty())
        return error;
    database = given;
    return {};
}

QString ReadDatabaseSecret(const DatabaseOptions &options, QByteArray &secret, bool &missing)
{
    missing = false;
    std::optional<QByteArray> read;
    const SecretSource source{options.secretFile, QStringLiteral("the database's secret file"), "WINDLOG_DATABASE_SECRET",
                              QStringLiteral("database-secret")};
    if (const QString error = ReadSecret(source, read); !error.isEmpty())
        return error;
    secret = read.value_or(QByteArray());
    missing = secret.isEmpty() && !options.output.target.user.isEmpty();
    if (missing)
        return QStringLiteral("--database-user needs a password: put it on the first line of a file named by "
                              "--database-secret-file, in WINDLOG_DATABASE_SECRET, or, for the service, in "
                              "/etc/windlog/database-secret");
    return {};
}

const Room DatabaseRoom{databaseOptions, readDatabase};
