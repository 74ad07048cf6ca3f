#pragma once

#include "QualityFlags.h"
#include "TurbineCurve.h"
#include "WindDistribution.h"
#include "WindStatistics.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <map>
#include <cstdint>
#include <optional>
#include <vector>

// What the site report is asked for beyond the wind: a turbine, and how the
// measured wind becomes the wind at its hub.
struct SiteOptions
{
    std::optional<TurbineCurve> turbine;
    std::optional<double> height; // m: the anemometer's
    std::optional<double> hubHeight; // m: the turbine's
    double shear = 1.0 / 7; // the power law's exponent α: v_hub = v (h_hub / h)^α
    double airDensity = WindDistribution::airDensity; // kg/m³ at the site
};

// Turbulence in one speed bin of 1 m/s (centred on its whole speed): the mean
// σ of its blocks and σ's spread, and the representative turbulence intensity
// of IEC 61400-1, (σ̄ + 1.28 SD(σ)) / v, the 90 % quantile of σ over the speed.
struct TurbulenceBin
{
    int speed = 0; // m/s, the bin's centre
    int64_t blocks = 0;
    double meanSpeed = 0, meanSigma = 0, sigmaSpread = 0;
    double meanTi = 0, representativeTi = 0;
};

// A turbine's yearly energy on the site, by the method of bins of IEC
// 61400-12-1, from the measured distribution and from its Weibull fit.
struct SiteEnergy
{
    QString turbine;
    double ratedPower = 0; // kW
    double hubFactor = 1; // the hub's speed over the anemometer's
    double hubMean = 0; // m/s
    double measuredKwh = 0, weibullKwh = 0; // a year's
    double measuredCapacityFactor = 0, weibullCapacityFactor = 0;
};

// The report on a span of the archive's ten-minute blocks.
struct SiteReport
{
    int64_t from = 0, to = 0; // seconds since 1970
    int64_t blocks = 0; // that measured
    int64_t validBlocks = 0; // of them, those the figures come from
    int64_t measuredSeconds = 0;
    double availability = 0; // the span's seconds measured
    std::array<int64_t, std::size(allQualityFlags)> flagged{}; // blocks with each flag
    std::optional<double> mean; // m/s, of the valid blocks, time-weighted
    std::optional<WeibullFit> weibull; // of their ten-minute means
    std::optional<double> powerDensity; // W/m², at the site's air density
    QString iecClass; // the IEC 61400-1 class that the mean suggests: I, II, III or S
    std::vector<TurbulenceBin> turbulence; // bins of enough blocks
    QString turbulenceCategory; // A+, A, B or C that every assessed bin meets; "above A+"; empty: not assessed
    std::optional<double> gustFactorMean, gustFactorMedian, gustFactor90;
    std::vector<int64_t> gustFactorHistogram; // blocks per 0.1 from 1.0; the last bin takes the rest
    std::optional<SiteEnergy> energy;
    QStringList notes; // where the span is too short to mean much
};

// The blocks that the figures come from: measured for the most part
// (availability), neither stuck nor out of range.
bool IsValidBlock(const WindRecord &block);

// The IEC class whose annual mean (a fifth of its reference speed) covers a
// mean speed: I up to 10 m/s, II to 8.5, III to 7.5; S above 10.
QString IecClassOf(double meanSpeed);

// The report of a span, made from its blocks as they come, in their order:
// what it keeps of each is a few bytes (its mean and weight, its gust
// factor), so that ten years of blocks take a few megabytes.
class SiteReportMaker
{
public:
    struct Weighted
    {
        float speed = 0; // m/s
        float weight = 0; // s
    };

    SiteReportMaker(int64_t from, int64_t to, SiteOptions options);
    void add(const WindRecord &block);
    SiteReport report() const;

private:
    // A speed bin's blocks with a σ: their count, sums, and σ's running
    // mean and sum of squared deviations.
    struct Bin
    {
        int64_t blocks = 0;
        double speedSum = 0, tiSum = 0, sigmaMean = 0, sigmaSquares = 0;
    };

    std::vector<TurbulenceBin> turbulence() const;
    void addGustFactors(SiteReport &report) const;
    SiteEnergy energy(const SiteReport &report) const;

    const SiteOptions m_options;
    SiteReport m_report; // the counts so far
    double m_seconds = 0, m_sum = 0, m_squares = 0, m_cubes = 0; // of the valid blocks' means
    std::vector<Weighted> m_means;
    std::map<int, Bin> m_bins;
    std::vector<float> m_gustFactors;
};

// A year's energy (kWh) of a curve, by the method of bins, where F gives the
// share of the time with a hub speed at or below a speed.
double YearlyEnergy(const TurbineCurve &curve, double airDensity, const std::function<double(double)> &F);

QByteArray SiteReportJson(const SiteReport &report);
QString SiteReportText(const SiteReport &report);
