#pragma once

#include "UploadRequest.h"

#include <QByteArray>
#include <QString>

// Where a time-series database takes InfluxDB's line protocol over HTTP(S),
// and how windlog logs in there:
//   InfluxDB 1.x      http://host:8086/write?db=wind           user and password
//   InfluxDB 2.x      http://host:8086/api/v2/write?org=O&bucket=B   a token
//   VictoriaMetrics   http://host:8428/write                   none, a bearer token, or user and password
// The precision is windlog's own (seconds); the secret never goes in the URL.
struct DatabaseTarget
{
    enum class Api { Write, WriteV2 };

    QByteArray url; // for the requests: as given, with windlog's precision
    QString shown; // as given: the page's, the journal's and the position's name for it
    Api api = Api::Write;
    QString user; // with the secret as its password (Basic); empty: the secret is a token
    QByteArray secret; // empty: none

    // The request that carries `lines`, a batch of line protocol, every
    // secret marked as such.
    UploadRequest request(const QByteArray &lines) const;
};

// Reads --database's URL into `target`; an error text in the user's terms
// when it is no database's write URL.
QString ParseDatabaseUrl(const QString &url, DatabaseTarget &target);
