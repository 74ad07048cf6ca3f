#pragma once

#include "DaySummary.h"

class Statement;

// The days table's columns in the order that DayFromRow reads and BindDay
// binds them.
constexpr const char *dayColumns = "day, records, seconds, pulses, speed_sum, square_sum, cube_sum, gust, gust_time, "
                                   "mean10, mean10_time, lull, histogram, imported_seconds";
constexpr int dayColumnCount = 14;

DaySummary DayFromRow(const Statement &row);
// Binds parameters 1 to dayColumnCount.
void BindDay(Statement &statement, const DaySummary &day);

QByteArray DayKey(QDate day); // YYYY-MM-DD
