#include "WindDistribution.h"

#include <cmath>

WindDistribution DistributionOf(const DaySummary &total)
{
    WindDistribution distribution;
    distribution.seconds = total.seconds;
    distribution.histogram = total.histogram;
    distribution.importedSeconds = total.importedSeconds;
    if (total.seconds == 0)
        return distribution;
    const double seconds = double(total.seconds);
    distribution.mean = total.speedSum / seconds;
    distribution.powerDensity = 0.5 * WindDistribution::airDensity * total.cubeSum / seconds;
    distribution.weibull = FitWeibull(total.speedSum / seconds, total.squareSum / seconds);
    return distribution;
}

namespace {

// E[v^2] / E[v]^2 of a Weibull distribution of shape k; it falls as k grows.
double squareRatio(double k)
{
    const double g1 = std::tgamma(1 + 1 / k);
    return std::tgamma(1 + 2 / k) / (g1 * g1);
}

} // namespace

std::optional<WeibullFit> FitWeibull(double mean, double meanSquare)
{
    constexpr double lowestK = 0.2, highestK = 30;
    if (!(mean > 0) || !(meanSquare > 0))
        return std::nullopt;
    const double ratio = meanSquare / (mean * mean);
    if (!(ratio < squareRatio(lowestK)) || !(ratio > squareRatio(highestK)))
        return std::nullopt;
    double low = lowestK, high = highestK;
    for (int i = 0; i < 100 && high - low > 1e-9; ++i) {
        const double middle = (low + high) / 2;
        (squareRatio(middle) > ratio ? low : high) = middle;
    }
    const double k = (low + high) / 2;
    return WeibullFit{k, mean / std::tgamma(1 + 1 / k)};
}
