#pragma once

#include <QString>

#include <cstdint>

// The outcome of one measurement cycle.
struct Reading
{
    int32_t pulseCount = 0;
    double metresPerSecond = 0;
    double kilometresPerHour = 0;
    QString metresPerSecondText; // for Label1
    QString kilometresPerHourText; // for Label2
};
