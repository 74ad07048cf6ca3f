#include "Clock.h"

#include <limits>

int32_t Clock::milliseconds(Duration elapsed)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // A clock left running for 24 days stops at the top instead of wrapping
    // round to negative readings.
    return ms > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                    : static_cast<int32_t>(ms);
}
