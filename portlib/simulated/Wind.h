#pragma once

#include <array>
#include <cstdint>

// The simulated anemometer's cups: 2 pulses a second for each m/s of wind.
// The line is high for the middle half of each pulse period.
class Wind
{
public:
    // A steady wind whose pulses are locked to the clock's restart, so that a
    // counting window of one second holds exactly 2 x speed rises.
    static Wind steady(double metresPerSecond);
    // A day's wind: a mean of a few m/s with gusts that rise and fall over
    // seconds, the same for the same seed.
    static Wind gusty(uint32_t seed);

    bool lockedToClockRestart() const { return m_lockedToClockRestart; }
    // The wind speed at a moment, in m/s.
    double speedAt(double seconds) const;
    // Pulse periods gone by from 0 to a moment: the integral of the pulse rate.
    double pulsesBy(double seconds) const;
    // The line's level at a moment.
    bool lineHigh(double seconds) const;
    // How long the line has been high at a moment when it is.
    double secondsSinceRise(double seconds) const;
    // The rises from one moment to a later one; a line already high at the
    // first counts as one, as it does for a counter that starts there.
    long risesBetween(double from, double to) const;

    static constexpr double pulsesPerMetre = 2.0;

private:
    struct Gust
    {
        double amplitude = 0; // m/s
        double angularFrequency = 1; // rad/s
        double phase = 0; // rad
    };

    double m_mean = 0;
    std::array<Gust, 3> m_gusts{};
    bool m_lockedToClockRestart = false;
};
