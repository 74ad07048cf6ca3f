#include "SiteReport.h"

#include "JsonText.h"
#include "RecordFormat.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace {

constexpr double hoursAYear = 8760;
constexpr int64_t binBlocksNeeded = 30; // five hours in a bin before its turbulence counts
constexpr int turbulenceFromSpeed = 5; // m/s: the bins the category is judged on
constexpr double gustFactorFromSpeed = 3; // m/s: below it a gust factor says more of the cups than the wind
constexpr double gustFactorBin = 0.1;
constexpr int gustFactorBins = 16; // 1.0 to 2.5 and more

// IEC 61400-1's turbulence categories: the expected intensity at 15 m/s, and
// its normal turbulence model σ1 = I_ref (0.75 v + 5.6 m/s).
struct TurbulenceCategory
{
    const char *name;
    double reference;
};
constexpr TurbulenceCategory categories[] = {{"C", 0.12}, {"B", 0.14}, {"A", 0.16}, {"A+", 0.18}};

double normalTurbulenceSigma(double reference, double speed)
{
    return reference * (0.75 * speed + 5.6);
}

struct Weighted
{
    double speed = 0;
    double weight = 0;
};

// The share of the weight at or below each speed asked, the speeds sorted.
std::function<double(double)> cumulative(std::vector<Weighted> speeds)
{
    std::sort(speeds.begin(), speeds.end(), [](const Weighted &a, const Weighted &b) { return a.speed < b.speed; });
    std::vector<double> below(speeds.size());
    double total = 0;
    for (std::size_t i = 0; i < speeds.size(); ++i)
        below[i] = total += speeds[i].weight;
    return [speeds = std::move(speeds), below = std::move(below), total](double speed) {
        const auto after = std::upper_bound(speeds.begin(), speeds.end(), speed,
                                            [](double v, const Weighted &w) { return v < w.speed; });
        return after == speeds.begin() || total <= 0 ? 0.0 : below[std::size_t(after - speeds.begin()) - 1] / total;
    };
}

std::vector<TurbulenceBin> turbulenceBins(const std::vector<WindRecord> &valid)
{
    std::map<int, std::vector<const WindRecord *>> bins;
    for (const WindRecord *block = valid.data(); block != valid.data() + valid.size(); ++block) {
        if (block->sigma && *block->mean >= 0.5)
            bins[int(std::lround(*block->mean))].push_back(block);
    }
    std::vector<TurbulenceBin> result;
    for (const auto &[speed, blocks] : bins) {
        if (int64_t(blocks.size()) < binBlocksNeeded)
            continue;
        TurbulenceBin bin{speed, int64_t(blocks.size())};
        for (const WindRecord *block : blocks) {
            bin.meanSpeed += *block->mean;
            bin.meanSigma += *block->sigma;
            bin.meanTi += *block->sigma / *block->mean;
        }
        const double n = double(blocks.size());
        bin.meanSpeed /= n;
        bin.meanSigma /= n;
        bin.meanTi /= n;
        double squares = 0;
        for (const WindRecord *block : blocks)
            squares += (*block->sigma - bin.meanSigma) * (*block->sigma - bin.meanSigma);
        bin.sigmaSpread = std::sqrt(squares / (n - 1));
        bin.representativeTi = (bin.meanSigma + 1.28 * bin.sigmaSpread) / bin.meanSpeed;
        result.push_back(bin);
    }
    return result;
}

// The least turbulent category whose model σ every bin from
// turbulenceFromSpeed up stays within.
QString categoryOf(const std::vector<TurbulenceBin> &bins)
{
    std::vector<const TurbulenceBin *> assessed;
    for (const TurbulenceBin &bin : bins) {
        if (bin.speed >= turbulenceFromSpeed)
            assessed.push_back(&bin);
    }
    if (assessed.empty())
        return {};
    for (const TurbulenceCategory &category : categories) {
        const bool meets = std::all_of(assessed.begin(), assessed.end(), [&category](const TurbulenceBin *bin) {
            return bin->representativeTi * bin->meanSpeed <= normalTurbulenceSigma(category.reference, bin->meanSpeed);
        });
        if (meets)
            return QLatin1String(category.name);
    }
    return QStringLiteral("above A+");
}

void addGustFactors(const std::vector<WindRecord> &valid, SiteReport &report)
{
    std::vector<double> factors;
    for (const WindRecord &block : valid) {
        if (block.gust && *block.mean >= gustFactorFromSpeed)
            factors.push_back(*block.gust / *block.mean);
    }
    report.gustFactorHistogram.assign(gustFactorBins, 0);
    if (factors.empty())
        return;
    std::sort(factors.begin(), factors.end());
    double sum = 0;
    for (const double factor : factors) {
        sum += factor;
        const int bin = std::clamp(int(std::floor((factor - 1.0) / gustFactorBin + 1e-9)), 0, gustFactorBins - 1);
        ++report.gustFactorHistogram[std::size_t(bin)];
    }
    auto quantile = [&factors](double share) { // the nearest rank
        return factors[std::min(factors.size() - 1, std::size_t(std::ceil(share * double(factors.size()))) - 1)];
    };
    report.gustFactorMean = sum / double(factors.size());
    report.gustFactorMedian = quantile(0.5);
    report.gustFactor90 = quantile(0.9);
}

SiteEnergy energyOf(const std::vector<WindRecord> &valid, const SiteReport &report, const SiteOptions &options)
{
    const TurbineCurve &curve = *options.turbine;
    SiteEnergy energy;
    energy.turbine = curve.name;
    energy.ratedPower = curve.ratedPower();
    if (options.height && options.hubHeight)
        energy.hubFactor = std::pow(*options.hubHeight / *options.height, options.shear);
    std::vector<Weighted> hub;
    hub.reserve(valid.size());
    for (const WindRecord &block : valid)
        hub.push_back({*block.mean * energy.hubFactor, double(block.seconds)});
    energy.hubMean = report.mean.value_or(0) * energy.hubFactor;
    energy.measuredKwh = YearlyEnergy(curve, options.airDensity, cumulative(std::move(hub)));
    if (report.weibull) {
        const double k = report.weibull->k, c = report.weibull->c * energy.hubFactor;
        energy.weibullKwh = YearlyEnergy(curve, options.airDensity,
                                         [k, c](double v) { return v <= 0 ? 0.0 : 1 - std::exp(-std::pow(v / c, k)); });
    }
    energy.measuredCapacityFactor = energy.measuredKwh / (hoursAYear * energy.ratedPower);
    energy.weibullCapacityFactor = energy.weibullKwh / (hoursAYear * energy.ratedPower);
    return energy;
}

} // namespace

bool IsValidBlock(const WindRecord &block)
{
    return block.mean && !HasFlag(block.flags, QualityFlag::Stuck) && !HasFlag(block.flags, QualityFlag::Range)
        && !HasFlag(block.flags, QualityFlag::Short);
}

QString IecClassOf(double meanSpeed)
{
    return meanSpeed <= 7.5 ? QStringLiteral("III") : meanSpeed <= 8.5 ? QStringLiteral("II")
        : meanSpeed <= 10       ? QStringLiteral("I")
                                : QStringLiteral("S");
}

double YearlyEnergy(const TurbineCurve &curve, double airDensity, const std::function<double(double)> &F)
{
    // At another density the turbine gives at v what the curve gives at
    // v (ρ / 1.225)^(1/3): each of the curve's speeds is met at v / d.
    const double d = std::cbrt(airDensity / WindDistribution::airDensity);
    std::vector<TurbineCurve::Point> points = curve.points;
    if (points.front().power > 0) // the bin below the first point, from no power
        points.insert(points.begin(), {std::max(0.0, points.front().speed - 0.5), 0});
    double energy = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        energy += (F(points[i].speed / d) - F(points[i - 1].speed / d)) * (points[i - 1].power + points[i].power) / 2;
    return hoursAYear * energy;
}

SiteReport MakeSiteReport(const std::vector<WindRecord> &blocks, int64_t from, int64_t to, const SiteOptions &options)
{
    SiteReport report;
    report.from = from;
    report.to = to;
    std::vector<WindRecord> valid;
    for (const WindRecord &block : blocks) {
        if (block.seconds <= 0)
            continue;
        ++report.blocks;
        report.measuredSeconds += block.seconds;
        for (std::size_t i = 0; i < std::size(allQualityFlags); ++i)
            report.flagged[i] += HasFlag(block.flags, allQualityFlags[i]);
        if (IsValidBlock(block))
            valid.push_back(block);
    }
    report.validBlocks = int64_t(valid.size());
    report.availability = to > from ? double(report.measuredSeconds) / double(to - from) : 0;
    double seconds = 0, sum = 0, squares = 0, cubes = 0;
    for (const WindRecord &block : valid) {
        const double v = *block.mean, w = block.seconds;
        seconds += w;
        sum += v * w;
        squares += v * v * w;
        cubes += v * v * v * w;
    }
    if (seconds > 0) {
        report.mean = sum / seconds;
        report.weibull = FitWeibull(sum / seconds, squares / seconds);
        report.powerDensity = 0.5 * options.airDensity * cubes / seconds;
    }
    report.turbulence = turbulenceBins(valid);
    report.turbulenceCategory = categoryOf(report.turbulence);
    addGustFactors(valid, report);
    if (options.turbine && report.mean)
        report.energy = energyOf(valid, report, options);
    if (report.mean)
        report.iecClass = IecClassOf(report.energy ? report.energy->hubMean : *report.mean);
    const double days = double(report.measuredSeconds) / 86400;
    if (days < 365)
        report.notes << QStringLiteral("%1 days measured, less than a year: the class, the turbulence category and "
                                       "the mean are of these days, not of the site's year")
                            .arg(days, 0, 'f', 0);
    if (options.turbine && days < 90)
        report.notes << QStringLiteral("less than three months measured: the yearly energy is little more than a guess");
    return report;
}
