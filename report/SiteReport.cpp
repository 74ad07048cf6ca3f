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

// The share of the weight at or below each speed asked, the speeds sorted.
std::function<double(double)> cumulative(std::vector<SiteReportMaker::Weighted> speeds)
{
    using Weighted = SiteReportMaker::Weighted;
    std::sort(speeds.begin(), speeds.end(), [](const Weighted &a, const Weighted &b) { return a.speed < b.speed; });
    std::vector<double> below(speeds.size());
    double total = 0;
    for (std::size_t i = 0; i < speeds.size(); ++i)
        below[i] = total += speeds[i].weight;
    return [speeds = std::move(speeds), below = std::move(below), total](double speed) {
        const auto after = std::upper_bound(speeds.begin(), speeds.end(), speed,
                                            [](double v, const Weighted &w) { return v < double(w.speed); });
        return after == speeds.begin() || total <= 0 ? 0.0 : below[std::size_t(after - speeds.begin()) - 1] / total;
    };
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

SiteReportMaker::SiteReportMaker(int64_t from, int64_t to, SiteOptions options) : m_options(std::move(options))
{
    m_report.from = from;
    m_report.to = to;
}

void SiteReportMaker::add(const WindRecord &block)
{
    if (block.seconds <= 0)
        return;
    ++m_report.blocks;
    m_report.measuredSeconds += block.seconds;
    for (std::size_t i = 0; i < std::size(allQualityFlags); ++i)
        m_report.flagged[i] += HasFlag(block.flags, allQualityFlags[i]);
    if (!IsValidBlock(block))
        return;
    ++m_report.validBlocks;
    const double v = *block.mean, w = block.seconds;
    m_seconds += w;
    m_sum += v * w;
    m_squares += v * v * w;
    m_cubes += v * v * v * w;
    m_means.push_back({float(v), float(w)});
    if (block.sigma && v >= 0.5) {
        Bin &bin = m_bins[int(std::lround(v))];
        ++bin.blocks;
        bin.speedSum += v;
        bin.tiSum += *block.sigma / v;
        // Welford's running mean and sum of squared deviations of σ.
        const double delta = *block.sigma - bin.sigmaMean;
        bin.sigmaMean += delta / double(bin.blocks);
        bin.sigmaSquares += delta * (*block.sigma - bin.sigmaMean);
    }
    if (block.gust && v >= gustFactorFromSpeed)
        m_gustFactors.push_back(float(*block.gust / v));
}

std::vector<TurbulenceBin> SiteReportMaker::turbulence() const
{
    std::vector<TurbulenceBin> bins;
    for (const auto &[speed, bin] : m_bins) {
        if (bin.blocks < binBlocksNeeded)
            continue;
        const double n = double(bin.blocks);
        TurbulenceBin result{speed, bin.blocks, bin.speedSum / n, bin.sigmaMean, std::sqrt(bin.sigmaSquares / (n - 1)),
                             bin.tiSum / n, 0};
        result.representativeTi = (result.meanSigma + 1.28 * result.sigmaSpread) / result.meanSpeed;
        bins.push_back(result);
    }
    return bins;
}

void SiteReportMaker::addGustFactors(SiteReport &report) const
{
    report.gustFactorHistogram.assign(gustFactorBins, 0);
    if (m_gustFactors.empty())
        return;
    std::vector<float> factors = m_gustFactors;
    std::sort(factors.begin(), factors.end());
    double sum = 0;
    for (const float factor : factors) {
        sum += factor;
        const int bin = std::clamp(int(std::floor((factor - 1.0) / gustFactorBin + 1e-6)), 0, gustFactorBins - 1);
        ++report.gustFactorHistogram[std::size_t(bin)];
    }
    auto quantile = [&factors](double share) { // the nearest rank
        return double(factors[std::min(factors.size() - 1, std::size_t(std::ceil(share * double(factors.size()))) - 1)]);
    };
    report.gustFactorMean = sum / double(factors.size());
    report.gustFactorMedian = quantile(0.5);
    report.gustFactor90 = quantile(0.9);
}

SiteEnergy SiteReportMaker::energy(const SiteReport &report) const
{
    const TurbineCurve &curve = *m_options.turbine;
    SiteEnergy energy;
    energy.turbine = curve.name;
    energy.ratedPower = curve.ratedPower();
    if (m_options.height && m_options.hubHeight)
        energy.hubFactor = std::pow(*m_options.hubHeight / *m_options.height, m_options.shear);
    std::vector<Weighted> hub = m_means;
    for (Weighted &mean : hub)
        mean.speed = float(double(mean.speed) * energy.hubFactor);
    energy.hubMean = report.mean.value_or(0) * energy.hubFactor;
    energy.measuredKwh = YearlyEnergy(curve, m_options.airDensity, cumulative(std::move(hub)));
    if (report.weibull) {
        const double k = report.weibull->k, c = report.weibull->c * energy.hubFactor;
        energy.weibullKwh = YearlyEnergy(curve, m_options.airDensity,
                                         [k, c](double v) { return v <= 0 ? 0.0 : 1 - std::exp(-std::pow(v / c, k)); });
    }
    energy.measuredCapacityFactor = energy.measuredKwh / (hoursAYear * energy.ratedPower);
    energy.weibullCapacityFactor = energy.weibullKwh / (hoursAYear * energy.ratedPower);
    return energy;
}

SiteReport SiteReportMaker::report() const
{
    SiteReport report = m_report;
    report.availability = report.to > report.from ? double(report.measuredSeconds) / double(report.to - report.from) : 0;
    if (m_seconds > 0) {
        report.mean = m_sum / m_seconds;
        report.weibull = FitWeibull(m_sum / m_seconds, m_squares / m_seconds);
        report.powerDensity = 0.5 * m_options.airDensity * m_cubes / m_seconds;
    }
    report.turbulence = turbulence();
    report.turbulenceCategory = categoryOf(report.turbulence);
    addGustFactors(report);
    if (m_options.turbine && report.mean)
        report.energy = energy(report);
    if (report.mean)
        report.iecClass = IecClassOf(report.energy ? report.energy->hubMean : *report.mean);
    const double days = double(report.measuredSeconds) / 86400;
    if (days < 365)
        report.notes << QStringLiteral("%1 days measured, less than a year: the class, the turbulence category and "
                                       "the mean are of these days, not of the site's year")
                            .arg(days, 0, 'f', 0);
    if (m_options.turbine && days < 90)
        report.notes << QStringLiteral("less than three months measured: the yearly energy is little more than a guess");
    return report;
}
