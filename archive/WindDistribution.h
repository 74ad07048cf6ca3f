#pragma once

#include "DaySummary.h"

#include <optional>

// The Weibull distribution that fits a set of speeds: shape k, scale c (m/s).
struct WeibullFit
{
    double k = 0;
    double c = 0;
};

// How the wind was spread over its speeds in a span: what someone who thinks
// of a small turbine asks first.
struct WindDistribution
{
    static constexpr double airDensity = 1.225; // kg/m3, the standard atmosphere at sea level

    int64_t seconds = 0;
    SpeedHistogram histogram{};
    std::optional<double> mean; // m/s
    std::optional<double> powerDensity; // W/m2: half the air's density times the mean cube of the speed
    std::optional<WeibullFit> weibull;
    int64_t importedSeconds = 0;
};

WindDistribution DistributionOf(const DaySummary &total);

// The Weibull distribution with the same mean and mean square as the speeds
// (the method of moments); nothing when they don't spread (all alike, or calm).
std::optional<WeibullFit> FitWeibull(double mean, double meanSquare);
