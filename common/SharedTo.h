#pragma once

#include <QString>

// A network that the station shares its wind with, and the station's page there.
struct SharedTo
{
    QString network;
    QString page;
};
