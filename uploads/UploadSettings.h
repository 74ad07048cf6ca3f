#pragma once

#include "UploadNetwork.h"
#include "UploadNetworkEntry.h"
#include "Uploader.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

// The network's secret from its file, its environment variable or the
// service's credential. An error text when it can't be read (`missing`
// false) or comes from none of them (`missing` true, a usage error that
// says where to put it). A station that logs in without one of its own gets
// the network's.
QString ReadUploadSecret(const UploadSettings &settings, QByteArray &secret, bool &missing);

// The endpoint, CA and interval that the environment sets for tests and
// self-hosted mirrors (WINDLOG_..._URL, WINDLOG_UPLOAD_CAFILE,
// WINDLOG_UPLOAD_EVERY); an error text when one of them is wrong.
QString UploadEndpointFromEnvironment(const UploadNetworkEntry &network, UploadEndpoint &endpoint);
