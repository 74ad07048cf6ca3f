// Years of one-minute windlog records in seconds, for the archive's benchmark
// and the History view's pictures: a weather-like wind (spells of days that
// are windy or calm, stronger in the afternoon, gusts and lulls around the
// minute's mean, and the spread of its seconds), written as windlog writes CSV.
//   windlog_synthetic_records DAYS [FIRST-DAY [SEED]] > records.csv
#include "RecordFormat.h"
#include "WindStatistics.h"

#include <QDate>
#include <QDateTime>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <numeric>
#include <random>

int main(int argc, char *argv[])
{
    const int days = argc > 1 ? std::atoi(argv[1]) : 365;
    const QDate first = argc > 2 ? QDate::fromString(QString::fromLatin1(argv[2]), Qt::ISODate) : QDate(2025, 1, 1);
    std::mt19937_64 random(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 7);
    if (days < 1 || !first.isValid()) {
        std::fprintf(stderr, "usage: windlog_synthetic_records DAYS [FIRST-DAY [SEED]]\n");
        return 2;
    }
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform;
    constexpr double factor = 0.5; // m/s per pulse a second
    const int64_t start = QDateTime(first, QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    std::fwrite(RecordHeader(RecordFormat::Csv).constData(), 1, std::size_t(RecordHeader(RecordFormat::Csv).size()), stdout);
    double weather = 0; // log of the day's wind, drifting over days
    std::deque<double> lastTen;
    QByteArray out;
    for (int64_t minute = 1; minute <= int64_t(days) * 1440; ++minute) {
        const int64_t time = start + minute * 60;
        weather = 0.9998 * weather + 0.006 * normal(random); // spells of about three days
        const double hour = double((time + 3600) % 86400) / 3600; // the station's clock, an hour ahead of UTC
        const double diurnal = 0.75 + 0.5 * std::exp(-std::pow((hour - 15) / 4, 2));
        const double mean = std::max(0.0, 3.2 * std::exp(weather) * diurnal * (1 + 0.18 * normal(random)));
        WindRecord record;
        record.time = time;
        record.seconds = 60;
        record.pulses = std::llround(mean * 60 / factor);
        record.mean = double(record.pulses) * factor / 60;
        record.gust = *record.mean * (1.25 + 0.35 * uniform(random));
        record.lull = *record.mean * (0.5 + 0.25 * uniform(random));
        record.mean2 = *record.mean;
        // The minute's spread, from its gust and lull (no draw of its own, so
        // that the wind is the same as before): about a quarter of their range.
        record.sigma = (*record.gust - *record.lull) / 4;
        record.minimum = *record.lull * 0.9;
        record.maximum = *record.gust * 1.1;
        record.availability = 1;
        lastTen.push_back(*record.mean);
        if (lastTen.size() > 10)
            lastTen.pop_front();
        if (lastTen.size() == 10) {
            record.mean10 = std::accumulate(lastTen.begin(), lastTen.end(), 0.0) / 10;
            record.beaufort = BeaufortNumber(*record.mean10);
        }
        out += RecordLine(record, RecordFormat::Csv);
        if (out.size() > (1 << 20)) {
            std::fwrite(out.constData(), 1, std::size_t(out.size()), stdout);
            out.clear();
        }
    }
    std::fwrite(out.constData(), 1, std::size_t(out.size()), stdout);
    return 0;
}
