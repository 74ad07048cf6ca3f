#pragma once

#include <cstdint>
#include <optional>

// The one-second speeds of a span, kept as what an exact mean and standard
// deviation need: how many, their sum and the sum of their squares, and the
// lowest and the highest. Spans pool exactly by adding these up: an hour's σ
// from its ten-minute blocks is the σ of its seconds, σ² = mean(σᵢ² + (μᵢ − μ)²)
// weighted by the seconds measured, not the root of the blocks' mean σ², which
// drops the spread of their means.
struct SpeedMoments
{
    int64_t seconds = 0;
    double sum = 0;
    double sumOfSquares = 0;
    std::optional<double> lowest, highest;

    void add(double speed);
    void add(const SpeedMoments &other);

    std::optional<double> mean() const;
    // The population standard deviation, as IEC 61400-12-1 asks of a period's
    // samples; none without a second.
    std::optional<double> sigma() const;
};
