#pragma once

#include <algorithm>
#include <vector>

// The value below which a share q of the values lies (nearest rank).
inline double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}

inline double median(std::vector<double> values)
{
    return quantile(std::move(values), 0.5);
}
