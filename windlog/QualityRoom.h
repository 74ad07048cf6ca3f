#pragma once

#include "Room.h"

// The bounds of the quality tests each record goes through. Not an output:
// it sets the recorder's bounds, after the recorder's own room has read its
// settings.
extern const Room QualityRoom;

// The bounds the settings give, over the defaults; an error text when one is
// wrong.
QString ReadQualityBounds(const Settings &settings, QualityBounds &bounds);
