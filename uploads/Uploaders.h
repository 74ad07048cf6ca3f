#pragma once

#include "Room.h"
#include "SharedTo.h"
#include "UploadSettings.h"
#include "Uploader.h"

#include <memory>
#include <optional>
#include <vector>

class Console;

// The uploaders of the networks that the options name, each with its secret,
// not yet started; or the exit status, the reason told, when one can't be
// made (2 for a secret given nowhere or a wrong endpoint, 1 for a secret that
// can't be read).
struct BuiltUploaders
{
    std::vector<std::unique_ptr<Uploader>> uploaders;
    std::optional<int> exitStatus;
    QString usageError; // a secret given nowhere: not yet told, worth the usage hint
};
// What the uploaders catch up from: windlog's archive (none without), the
// recorder's period and its still warning.
struct UploadHistorySettings
{
    QString archive;
    int recordSeconds = 60;
    std::optional<int64_t> stillWarningSeconds;
};
BuiltUploaders MakeUploaders(const std::vector<UploadSettings> &uploads, const UploadHistorySettings &history,
                             Console &console);

// --upload-dry-run: each network's request for an example interval that ends
// now, every secret as ***, on stdout.
int ShowUploadRequests(const std::vector<std::unique_ptr<Uploader>> &uploaders);

// The networks' pages of the station, for the web page.
std::vector<SharedTo> SharedPages(const std::vector<std::unique_ptr<Uploader>> &uploaders);

// The networks that the settings name, and whether to show their requests
// and end; an error text when a setting is wrong.
struct UploadsSettings
{
    std::vector<UploadSettings> networks;
    bool dryRun = false;
};
QString ReadUploadsSettings(const Settings &settings, UploadsSettings &uploads);

// Each network an output of its own, after the page.
extern const Room UploadsRoom;
