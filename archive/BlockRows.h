#pragma once

#include "TenMinuteBlock.h"

class Statement;

// The blocks table's columns in the order that BlockFromRow reads and
// BindBlock binds them.
constexpr const char *blockColumns = "time, seconds, pulses, speed_sum, square_sum, minimum, maximum, gust, lull, "
                                     "held_up, implausible";

TenMinuteBlock BlockFromRow(const Statement &row);
// Binds parameters 1 to 11.
void BindBlock(Statement &statement, const TenMinuteBlock &block);
