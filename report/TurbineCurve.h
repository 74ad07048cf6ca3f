#pragma once

#include <QString>

#include <optional>
#include <vector>

// A wind turbine's power curve, as its maker publishes it: the electrical
// power (kW) at each wind speed (m/s) at hub height, at the standard air
// density of 1.225 kg/m³, from cut-in to cut-out.
struct TurbineCurve
{
    struct Point
    {
        double speed = 0; // m/s
        double power = 0; // kW
    };
    QString name; // the file's, without its folder and .csv
    std::vector<Point> points; // by speed

    double ratedPower() const; // the highest power on the curve
};

// A curve from a CSV file: a line "speed,kW" for each point, speeds rising;
// lines that start with # and a first line of column names are skipped.
// Nothing, with the reason, when it isn't one.
std::optional<TurbineCurve> ReadTurbineCurve(const QString &path, QString &error);
