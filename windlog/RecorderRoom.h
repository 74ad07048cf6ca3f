#pragma once

#include "Room.h"

// The recorder's own settings: the period, the port, how pulses become wind
// and the checks on the sensor, and the station's name. Not an output.
struct RecordingSettings
{
    RecorderSettings recorder;
    PortChoice port;
    QString calibrationTable; // a file to read the calibration from, if given
    QString station; // empty: the host's name
    bool listSensors = false; // --sensor list
};

// An error text when a setting is wrong.
QString ReadRecordingSettings(const Settings &settings, RecordingSettings &recording);

extern const Room RecorderRoom;

// An error when a setting that only some rooms use was given without them
// (the station's name without the broker or the page).
QString UnusedSettings(const Settings &settings, const Station &station);
