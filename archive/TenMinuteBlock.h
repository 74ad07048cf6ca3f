#pragma once

#include "QualityScreen.h"
#include "SpeedMoments.h"
#include "WindStatistics.h"

#include <cstdint>
#include <optional>
#include <vector>

struct MeasuredWindow;

// Ten minutes of wind on the UTC clock, the period of IEC 61400-12-1, kept
// whatever the records' period: the moments of its measured seconds, its
// highest and lowest 3-second mean, and its windows left out.
struct TenMinuteBlock
{
    static constexpr int length = 600; // seconds

    int64_t end = 0; // seconds since 1970, a whole multiple of the length
    SpeedMoments moments;
    // The sum of squares is the seconds' own (false: an imported record's
    // without its σ, whose seconds count at their mean).
    bool spreadKnown = true;
    int64_t pulses = 0;
    std::optional<double> gust, lull;
    int heldUp = 0, implausible = 0;

    void addWindow(const MeasuredWindow &window);
    void merge(const TenMinuteBlock &other);
    // Takes a part merged before out again: its sums (the peaks stay).
    void withdraw(const TenMinuteBlock &part);
};

// The end of the block that a window ending at this moment (milliseconds
// since 1970) falls in.
int64_t TenMinuteBlockEnd(int64_t millisecondsSince1970);

// Blocks as records, in the records' one shape: the block's mean, σ, gust,
// lull, lowest and highest second, its availability (of 600 seconds) and
// what the quality tests find, the blocks taken one after another.
std::vector<WindRecord> BlockRecords(const std::vector<TenMinuteBlock> &blocks, const QualityBounds &bounds = {});
// The same, going on from the blocks the screen has seen.
std::vector<WindRecord> BlockRecords(const std::vector<TenMinuteBlock> &blocks, QualityScreen &screen);
// How far before a span its blocks' screening begins: the longest run the
// tests look back over.
int64_t BlockLookBack(const QualityBounds &bounds);
