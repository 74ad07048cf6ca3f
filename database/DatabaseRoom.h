#pragma once

#include "DatabaseOutput.h"
#include "Room.h"

#include <optional>

// --database and its options: the settings of the output, with its secret
// still to read; none when --database isn't given. An error text when one
// is wrong.
struct DatabaseOptions
{
    DatabaseSettings output;
    QString secretFile;
};
QString ReadDatabaseOptions(const Settings &settings, std::optional<DatabaseOptions> &database);

// The database's secret from its file, WINDLOG_DATABASE_SECRET or the
// service's credential database-secret; none when none gives one. An error
// text when the file can't be read, or (`missing`, a usage error) when a
// user is given without a password.
QString ReadDatabaseSecret(const DatabaseOptions &options, QByteArray &secret, bool &missing);

// The records to a time-series database: after the archive, whose records
// it sends.
extern const Room DatabaseRoom;
