#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// A point of an anemometer's calibration: the speed at a pulse rate.
struct CalibrationPoint
{
    double pulsesPerSecond = 0;
    double metresPerSecond = 0;
};

// How the anemometer on the mast turns wind into pulses, read backwards: the
// one place where a count becomes a speed. A line v = slope x f + offset, as
// wind-tunnel certificates give it, or a table of points for a sensor that
// isn't linear. Either way a window without a pulse is a calm, 0 m/s, and
// never the offset: cups that don't turn say nothing about the wind but that
// it is below their threshold.
class Calibration
{
public:
    // Two pulses a second make 1 m/s.
    Calibration() = default;
    static Calibration line(double slope, double offset = 0);
    // Points in rising pulse rates: linear between two, and along the first
    // or the last two beyond them.
    static Calibration table(std::vector<CalibrationPoint> points, QString source);

    // The speed of `pulses` counted in `seconds`, in m/s.
    double speed(int64_t pulses, double seconds = 1.0) const;

    // In words, for the journal and the page: "0.765 m/s per pulse a second
    // + 0.35 m/s", or "the table in FILE (12 points)".
    QString description() const;

    bool isTable() const { return !m_points.empty(); }
    double slope() const { return m_slope; }
    double offset() const { return m_offset; }

private:
    double m_slope = 0.5;
    double m_offset = 0;
    std::vector<CalibrationPoint> m_points; // a table; empty for a line
    QString m_source; // the table's file
};

// The speeds a sensor can plausibly give: some pulse rate from 1 to 1000 a
// second must make a speed from 0.01 to 150 m/s. A calibration outside them
// (a factor of 1e-320, or of 1e308) would make every window a calm or every
// one implausible, which a recorder can't tell from the wind.
constexpr double plausibleLowestRate = 1, plausibleHighestRate = 1000;
constexpr double plausibleLowestSpeed = 0.01, plausibleHighestSpeed = 150;
// What is implausible about a calibration, or nothing.
QString ImplausibleCalibration(const Calibration &calibration);

// "SLOPE[,OFFSET]": the line, or nothing with what is wrong in `error`.
// SLOPE is above 0; a negative OFFSET only as long as one pulse a second is
// still some wind.
std::optional<Calibration> ParseCalibrationLine(const QString &text, QString &error);
// A table file: a point a line, pulses a second and m/s apart by white space
// or a comma, # starting a comment. Nothing, with "FILE:LINE: reason" or
// "FILE: reason" in `error`, when it can't be read or isn't a calibration.
std::optional<Calibration> ReadCalibrationTable(const QString &path, QString &error);
// A number as the command line and files give it (a full stop, whatever the
// locale); nothing for anything else, infinities and NaN included.
std::optional<double> ParseNumber(const QString &text);
