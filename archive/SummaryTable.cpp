#include "SummaryTable.h"

#include "ArchiveReader.h"
#include "JsonText.h"
#include "WindStatistics.h"

#include <QDateTime>

#include <algorithm>

namespace {

QString number(const std::optional<double> &value, int decimals = 1)
{
    return value ? QString::number(*value, 'f', decimals) : QString();
}

QString localText(int64_t time, const char *format)
{
    return QDateTime::fromSecsSinceEpoch(time).toString(QLatin1String(format));
}

std::optional<double> hours(const DaySummary &day)
{
    return double(day.seconds) / 3600;
}

std::optional<double> speedOf(const std::optional<Peak> &peak)
{
    return peak ? std::optional<double>(peak->speed) : std::nullopt;
}

QString periodName(const DaySummary &row, bool byMonth)
{
    return byMonth ? row.day.toString(QStringLiteral("yyyy-MM")) : row.day.toString(Qt::ISODate);
}

QString beaufortOf(const DaySummary &row)
{
    return row.mean() ? QString::number(BeaufortNumber(*row.mean())) : QString();
}

// The windiest day: the highest time-weighted mean of a day that measured
// at least half of it, else of any.
std::optional<DaySummary> windiestDay(const std::vector<DaySummary> &days)
{
    std::optional<DaySummary> best;
    for (bool halfMeasured : {true, false}) {
        for (const DaySummary &day : days) {
            if (day.mean() && (!halfMeasured || day.seconds >= 43200) && (!best || *day.mean() > *best->mean()))
                best = day;
        }
        if (best)
            break;
    }
    return best;
}

QByteArray textTable(const std::vector<DaySummary> &days, const std::vector<DaySummary> &rows, bool byMonth)
{
    const DaySummary total = TotalOf(days);
    const char *gustTimeFormat = byMonth ? "dd HH:mm" : "HH:mm";
    QString text;
    auto line = [&text](const QStringList &cells) {
        static const int widths[] = {-10, 7, 7, 9, 8, 10, 7, 4};
        QString row;
        for (qsizetype i = 0; i < cells.size(); ++i)
            row += (i ? QStringLiteral(" ") : QString()) + QStringLiteral("%1").arg(cells[i], widths[i]);
        while (row.endsWith(QLatin1Char(' ')))
            row.chop(1);
        text += row + QLatin1Char('\n');
    };
    line({byMonth ? QStringLiteral("month") : QStringLiteral("day"), QStringLiteral("mean"), QStringLiteral("gust"),
          QStringLiteral("gust at"), QStringLiteral("10-min"), QStringLiteral("wind run"), QStringLiteral("hours"),
          QStringLiteral("Bft")});
    line({QString(), QStringLiteral("m/s"), QStringLiteral("m/s"), QString(), QStringLiteral("m/s"), QStringLiteral("km"),
          QString(), QString()});
    for (const DaySummary &row : rows) {
        line({periodName(row, byMonth), number(row.mean()), number(speedOf(row.gust)),
              row.gust ? localText(row.gust->time, gustTimeFormat) : QString(), number(speedOf(row.mean10)),
              number(row.windRunKm()), number(hours(row)), beaufortOf(row)});
    }
    line({QStringLiteral("total"), number(total.mean()), number(speedOf(total.gust)), QString(),
          number(speedOf(total.mean10)), number(total.windRunKm()), number(hours(total)), beaufortOf(total)});
    text += QLatin1Char('\n');
    if (total.gust)
        text += QStringLiteral("Highest gust:            %1 m/s on %2\n")
                    .arg(number(total.gust->speed), localText(total.gust->time, "yyyy-MM-dd 'at' HH:mm"));
    if (total.mean10)
        text += QStringLiteral("Highest 10-minute mean:  %1 m/s on %2\n")
                    .arg(number(total.mean10->speed), localText(total.mean10->time, "yyyy-MM-dd 'at' HH:mm"));
    if (const auto windiest = windiestDay(days))
        text += QStringLiteral("Windiest day:            %1, mean %2 m/s\n")
                    .arg(windiest->day.toString(Qt::ISODate), number(windiest->mean()));
    if (total.importedSeconds > 0)
        text += QStringLiteral("%1% of the measured time came from imported record files: their gust times are the "
                               "ends of the records' periods.\n")
                    .arg(QString::number(100.0 * double(total.importedSeconds) / double(std::max<int64_t>(1, total.seconds)), 'f', 0));
    return text.toUtf8();
}

QByteArray csvLine(const DaySummary &row, const QString &period)
{
    const QStringList cells{period,
                            number(row.mean(), 2),
                            number(speedOf(row.gust), 2),
                            row.gust ? LocalIsoText(row.gust->time) : QString(),
                            number(speedOf(row.mean10), 2),
                            row.mean10 ? LocalIsoText(row.mean10->time) : QString(),
                            number(row.windRunKm(), 2),
                            number(hours(row), 3),
                            beaufortOf(row),
                            number(double(row.importedSeconds) / 3600, 3)};
    return cells.join(QLatin1Char(',')).toUtf8() + '\n';
}

} // namespace

std::optional<SummaryFormat> SummaryFormatNamed(const QString &name)
{
    if (name == QLatin1String("text"))
        return SummaryFormat::Text;
    if (name == QLatin1String("csv"))
        return SummaryFormat::Csv;
    if (name == QLatin1String("jsonl"))
        return SummaryFormat::JsonLines;
    return std::nullopt;
}

QString LocalIsoText(int64_t secondsSince1970)
{
    const QDateTime local = QDateTime::fromSecsSinceEpoch(secondsSince1970);
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

QByteArray SummaryTable(const std::vector<DaySummary> &days, const std::vector<DaySummary> &rows, bool byMonth,
                        SummaryFormat format)
{
    if (format == SummaryFormat::Text)
        return textTable(days, rows, byMonth);
    const DaySummary total = TotalOf(days);
    QByteArray out;
    if (format == SummaryFormat::Csv) {
        out = "period,mean,gust,gust_time,mean10,mean10_time,wind_run_km,hours,beaufort,imported_hours\n";
        for (const DaySummary &row : rows)
            out += csvLine(row, periodName(row, byMonth));
        return out + csvLine(total, QStringLiteral("total"));
    }
    for (const DaySummary &row : rows)
        out += DaySummaryJson(row, periodName(row, byMonth).toUtf8()) + '\n';
    JsonObjectText totalObject = JsonObjectText::extending(DaySummaryJson(total, "total"));
    if (const auto windiest = windiestDay(days))
        totalObject.text("windiestDay", windiest->day.toString(Qt::ISODate).toUtf8());
    return out + totalObject.done() + '\n';
}
