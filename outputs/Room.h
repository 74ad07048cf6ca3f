#pragma once

#include "AlarmChange.h"
#include "Option.h"
#include "PortChoice.h"
#include "Outputs.h"
#include "Recorder.h"
#include "Settings.h"
#include "SharedTo.h"

#include <functional>
#include <optional>
#include <vector>

class Console;

// What windlog's rooms share: each fact set by the room that reads it from
// its settings, for the rooms after it (and, when they build, for all).
struct Station
{
    Console &console;
    RecorderSettings recorder;
    PortChoice port;
    QString calibration; // in words
    QString name; // in the topics and on the page
    bool nameGiven = false; // set by the user, not the host's name
    bool nameShown = false; // a room that shows it (the broker, the page) is on
    std::vector<AlarmChange> alarms; // each alarm as it starts
    QString recordFile; // empty: stdout
    QString archive; // empty: none
    std::vector<SharedTo> sharedTo; // the networks' pages of the station
};

// What a room makes of its settings, before anything starts.
struct RoomReading
{
    // The settings are wrong: windlog says so with its usage hint and ends
    // with status 2.
    QString usageError;
    // windlog ends here with this status, having said what it had to (a
    // listing, a dry run, a secret that can't be read).
    std::optional<int> exitStatus;
    // Adds the room's outputs, when it has any, in the list's order; an exit
    // status, told, when one can't be made.
    std::function<std::optional<int>(Outputs &)> build;

    static RoomReading error(QString text) { return {std::move(text), std::nullopt, {}}; }
    static RoomReading end(int status) { return {{}, status, {}}; }
};

// One of windlog's rooms: the options it declares and how it reads them.
// windlog reads every room in its list's order, then builds them in it.
struct Room
{
    OptionGroup (*options)();
    RoomReading (*read)(const Settings &settings, Station &station);
};

// The options of a room that has none.
inline OptionGroup NoOptions()
{
    return {};
}
