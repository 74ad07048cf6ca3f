#include "Wind.h"

#include <cmath>
#include <numbers>
#include <random>

Wind Wind::steady(double metresPerSecond)
{
    Wind wind;
    wind.m_mean = metresPerSecond;
    wind.m_lockedToClockRestart = true;
    return wind;
}

Wind Wind::gusty(uint32_t seed)
{
    std::mt19937 random(seed);
    auto between = [&random](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    Wind wind;
    wind.m_mean = between(3.0, 5.5);
    // The gusts never add up to more than the mean: the wind never turns round.
    const std::array<double, 3> share = {0.35, 0.2, 0.12};
    for (std::size_t i = 0; i < wind.m_gusts.size(); ++i) {
        const double period = between(3.0, 20.0);
        wind.m_gusts[i] = {wind.m_mean * share[i] * between(0.6, 1.0),
                           2 * std::numbers::pi / period,
                           between(0.0, 2 * std::numbers::pi)};
    }
    return wind;
}

double Wind::speedAt(double seconds) const
{
    double speed = m_mean;
    for (const Gust &gust : m_gusts)
        speed += gust.amplitude * std::sin(gust.angularFrequency * seconds + gust.phase);
    return speed;
}

double Wind::pulsesBy(double seconds) const
{
    double metres = m_mean * seconds;
    for (const Gust &gust : m_gusts) {
        metres += gust.amplitude / gust.angularFrequency
                  * (std::cos(gust.phase) - std::cos(gust.angularFrequency * seconds + gust.phase));
    }
    return pulsesPerMetre * metres;
}

namespace {

double withinPeriod(double pulses)
{
    return pulses - std::floor(pulses);
}

} // namespace

bool Wind::lineHigh(double seconds) const
{
    const double phase = withinPeriod(pulsesBy(seconds));
    return phase >= 0.25 && phase < 0.75;
}

long Wind::risesBetween(double from, double to) const
{
    // The line rises where the pulse phase passes a quarter.
    auto risesBy = [this](double seconds) { return static_cast<long>(std::floor(pulsesBy(seconds) - 0.25)); };
    return risesBy(to) - risesBy(from) + (lineHigh(from) ? 1 : 0);
}

double Wind::secondsSinceRise(double seconds) const
{
    const double rate = pulsesPerMetre * speedAt(seconds);
    return rate > 0 ? (withinPeriod(pulsesBy(seconds)) - 0.25) / rate : 0;
}
