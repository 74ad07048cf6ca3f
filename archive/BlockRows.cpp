#include "BlockRows.h"

#include "Statement.h"

TenMinuteBlock BlockFromRow(const Statement &row)
{
    TenMinuteBlock block;
    block.end = row.integer(0);
    block.moments.seconds = row.integer(1);
    block.pulses = row.integer(2);
    block.moments.sum = row.real(3);
    block.spreadKnown = !row.isNull(4);
    // Without the seconds' own squares, they count at the block's mean.
    const double mean = block.moments.seconds > 0 ? block.moments.sum / double(block.moments.seconds) : 0;
    block.moments.sumOfSquares = block.spreadKnown ? row.real(4) : mean * mean * double(block.moments.seconds);
    block.moments.lowest = row.speed(5);
    block.moments.highest = row.speed(6);
    block.gust = row.speed(7);
    block.lull = row.speed(8);
    block.heldUp = int(row.integer(9));
    block.implausible = int(row.integer(10));
    return block;
}

void BindBlock(Statement &statement, const TenMinuteBlock &block)
{
    statement.bind(1, block.end).bind(2, block.moments.seconds).bind(3, block.pulses);
    statement.bindReal(4, block.moments.sum);
    if (block.spreadKnown)
        statement.bindReal(5, block.moments.sumOfSquares);
    else
        statement.bindOptional(5, std::optional<double>());
    statement.bindSpeed(6, block.moments.lowest).bindSpeed(7, block.moments.highest);
    statement.bindSpeed(8, block.gust).bindSpeed(9, block.lull);
    statement.bind(10, int64_t(block.heldUp)).bind(11, int64_t(block.implausible));
}
