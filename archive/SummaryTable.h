#pragma once

#include "DaySummary.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

enum class SummaryFormat { Text, Csv, JsonLines };
std::optional<SummaryFormat> SummaryFormatNamed(const QString &name);

// The rows (days, or months when byMonth), then the totals of all `days`
// and their records: the highest gust, the highest 10-minute mean, the
// windiest day. Text is aligned for a terminal; times are local.
QByteArray SummaryTable(const std::vector<DaySummary> &days, const std::vector<DaySummary> &rows, bool byMonth,
                        SummaryFormat format);

// A moment as local ISO 8601 with its offset: 2026-12-03T14:22:05+01:00.
QString LocalIsoText(int64_t secondsSince1970);
