#pragma once

#include "AlarmChange.h"
#include "HttpSettings.h"
#include "Output.h"
#include "Room.h"
#include "SharedTo.h"

#include <functional>
#include <optional>
#include <vector>

class Console;

// What the web page is made of.
struct WebOutputSettings
{
    std::optional<HttpSettings> http; // none: no page
    QString station;
    QString calibration; // in words, for the footer
    QString recordFile; // today's records are read back from it; empty: stdout
    QString archive; // the History view's; empty: none
    QString turbines; // the folder of turbine curves its site report offers
    std::vector<SharedTo> sharedTo;
    std::vector<AlarmChange> alarms; // each alarm as it starts
    // How every output fares, asked for at each window for the metrics.
    std::function<std::vector<OutputHealth>()> healthOf;
};

// The web page, its API and metrics, served on a thread of the server's own
// (see HttpServer); the page's address told. None without an address; exit
// 1, told, when it can't listen there.
BuiltOutput MakeWebOutput(WebOutputSettings settings, Console &console);

// Where to serve the page, if the settings say; an error text when a setting
// is wrong.
QString ReadHttpSettings(const Settings &settings, std::optional<HttpSettings> &http);

extern const Room WebRoom;
