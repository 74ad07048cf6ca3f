#include "SpeedMoments.h"

#include <algorithm>
#include <cmath>

void SpeedMoments::add(double speed)
{
    ++seconds;
    sum += speed;
    sumOfSquares += speed * speed;
    lowest = std::min(lowest.value_or(speed), speed);
    highest = std::max(highest.value_or(speed), speed);
}

void SpeedMoments::add(const SpeedMoments &other)
{
    if (other.seconds == 0)
        return;
    seconds += other.seconds;
    sum += other.sum;
    sumOfSquares += other.sumOfSquares;
    lowest = std::min(lowest.value_or(*other.lowest), *other.lowest);
    highest = std::max(highest.value_or(*other.highest), *other.highest);
}

std::optional<double> SpeedMoments::mean() const
{
    if (seconds == 0)
        return std::nullopt;
    return sum / double(seconds);
}

std::optional<double> SpeedMoments::sigma() const
{
    if (seconds == 0)
        return std::nullopt;
    const double mean = sum / double(seconds);
    // Rounding can take a steady wind's variance a hair below 0.
    const double variance = std::max(0.0, sumOfSquares / double(seconds) - mean * mean);
    // A variance within rounding of 0 is a steady wind's: exactly 0.
    if (variance <= 1e-12 * std::max(1.0, mean * mean))
        return 0.0;
    return std::sqrt(variance);
}
