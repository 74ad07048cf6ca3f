#include "TenMinuteBlock.h"

#include "Recorder.h"

#include <algorithm>
#include <cmath>

int64_t TenMinuteBlockEnd(int64_t millisecondsSince1970)
{
    return PeriodEnd(millisecondsSince1970, TenMinuteBlock::length);
}

void TenMinuteBlock::addWindow(const MeasuredWindow &window)
{
    heldUp += window.heldUp;
    implausible += window.implausible;
    if (!window.speed)
        return;
    moments.add(*window.speed);
    pulses += window.pulses;
    if (window.mean3s) {
        gust = std::max(gust.value_or(*window.mean3s), *window.mean3s);
        lull = std::min(lull.value_or(*window.mean3s), *window.mean3s);
    }
}

void TenMinuteBlock::merge(const TenMinuteBlock &other)
{
    moments.add(other.moments);
    spreadKnown = spreadKnown && other.spreadKnown;
    pulses += other.pulses;
    if (other.gust)
        gust = std::max(gust.value_or(*other.gust), *other.gust);
    if (other.lull)
        lull = std::min(lull.value_or(*other.lull), *other.lull);
    heldUp += other.heldUp;
    implausible += other.implausible;
}

void TenMinuteBlock::withdraw(const TenMinuteBlock &part)
{
    moments.seconds -= part.moments.seconds;
    moments.sum -= part.moments.sum;
    moments.sumOfSquares -= part.moments.sumOfSquares;
    pulses -= part.pulses;
    heldUp -= part.heldUp;
    implausible -= part.implausible;
}

std::vector<WindRecord> BlockRecords(const std::vector<TenMinuteBlock> &blocks, const QualityBounds &bounds)
{
    QualityScreen screen(bounds, TenMinuteBlock::length);
    return BlockRecords(blocks, screen);
}

int64_t BlockLookBack(const QualityBounds &bounds)
{
    return int64_t(std::ceil(std::max(bounds.stuckHours, bounds.seizedHours) * 3600));
}

std::vector<WindRecord> BlockRecords(const std::vector<TenMinuteBlock> &blocks, QualityScreen &screen)
{
    std::vector<WindRecord> records;
    records.reserve(blocks.size());
    for (const TenMinuteBlock &block : blocks) {
        WindRecord record;
        record.time = block.end;
        record.seconds = int(block.moments.seconds);
        record.pulses = block.pulses;
        record.mean = block.moments.mean();
        if (block.spreadKnown)
            record.sigma = block.moments.sigma();
        record.minimum = block.moments.lowest;
        record.maximum = block.moments.highest;
        record.gust = block.gust;
        record.lull = block.lull;
        record.availability = double(block.moments.seconds) / TenMinuteBlock::length;
        record.heldUpWindows = block.heldUp;
        record.implausibleWindows = block.implausible;
        record.flags = screen.screen(record);
        // A block's mean is a 10-minute mean, which Beaufort numbers are of,
        // when enough of it was measured.
        if (record.mean && !HasFlag(record.flags, QualityFlag::Short))
            record.beaufort = BeaufortNumber(*record.mean);
        records.push_back(record);
    }
    return records;
}
