// The archive at the function level: local days at the clock changes, the
// recorder's days from its windows (a period across midnight among them),
// the Weibull fit, the history API's answers and bounds, and the summary's
// table. Runs in Europe/Prague (set by CTest, and here when run by hand).
#include "ArchiveFile.h"
#include "ArchivePlot.h"
#include "ArchiveReader.h"
#include "ArchiveRecorder.h"
#include "Console.h"
#include "HistoryApi.h"
#include "LiveWind.h"
#include "LocalDays.h"
#include "Recorder.h"
#include "SummaryTable.h"
#include "WebSite.h"
#include "WindDistribution.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <numeric>

namespace {

int64_t utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toSecsSinceEpoch();
}

// A live recorder writing into an archive: windows one a second, each with
// its pulses, as the counter hands them over.
struct LiveArchive
{
    QTemporaryDir dir;
    Console console;
    std::unique_ptr<ArchiveRecorder> archive;
    std::unique_ptr<Recorder> recorder;
    int64_t sequence = 0;

    explicit LiveArchive(int every, std::optional<int> keepDays = std::nullopt)
    {
        QString error;
        auto file = ArchiveFile::open(path(), ArchiveFile::Access::ReadWrite, error);
        if (!file)
            qFatal("%s", qPrintable(error));
        archive = std::make_unique<ArchiveRecorder>(std::move(file), keepDays, console);
        recorder = std::make_unique<Recorder>(RecorderSettings{Calibration(), every}, *archive, [](const QString &) {});
    }
    QString path() const { return dir.filePath(QStringLiteral("wind.db")); }

    // Windows ending at from+1 .. to (seconds), a few ms after each second;
    // the first after a step of the wall clock, if it says so.
    void windows(int64_t from, int64_t to, const std::function<int(int64_t)> &pulsesAt,
                 std::optional<int64_t> clockStep = std::nullopt)
    {
        for (int64_t end = from + 1; end <= to; ++end) {
            CountedWindow window;
            window.sequence = sequence++;
            window.end = end * 1000 - 990; // just after the second before it: the second it ends in is `end`
            window.portNumber = 2;
            window.pulses = pulsesAt(end);
            window.clockStep = std::exchange(clockStep, std::nullopt);
            recorder->add(window);
        }
    }
    std::map<QDate, DaySummary> days(QDate from, QDate to)
    {
        recorder->finish();
        QString error;
        auto file = ArchiveFile::open(path(), ArchiveFile::Access::ReadOnly, error);
        std::map<QDate, DaySummary> byDate;
        for (const DaySummary &day : ArchiveReader(*file).days(from, to))
            byDate[day.day] = day;
        return byDate;
    }
};

QJsonObject jsonOf(const WebResponse &response)
{
    return QJsonDocument::fromJson(response.body).object();
}

} // namespace

class ArchiveTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void localDays_data();
    void localDays();
    void liveDaysAtClockChanges_data();
    void liveDaysAtClockChanges();
    void periodAcrossMidnight();
    void keepsDaysWhenRecordsGo();
    void hourBandsAsTheRecordsMakeThem();
    void spreadPoolsExactly();
    void clockGoneBackReplacesWhatItStampedBefore();
    void plotsAnySpan_data();
    void plotsAnySpan();
    void weibullFit_data();
    void weibullFit();
    void distribution();
    void historyApi_data();
    void historyApi();
    void historyWithoutArchive();
    void summaryText();
    void pastDayPictureReadOnce();
    void cleanupTestCase();

private:
    // Archives that a table of cases shares, made by its first case.
    std::unique_ptr<LiveArchive> m_fallBackDay; // 2026-10-25 at 2 m/s, one-minute records
    std::unique_ptr<LiveArchive> m_springDays; // 2026-03-28 to 30 at 2 m/s, ten-minute records
};

void ArchiveTest::cleanupTestCase()
{
    m_fallBackDay.reset();
    m_springDays.reset();
}

void ArchiveTest::initTestCase()
{
    qputenv("TZ", "Europe/Prague");
    tzset();
    QCOMPARE(QDateTime(QDate(2026, 7, 1), QTime(12, 0)).offsetFromUtc(), 7200);
}

void ArchiveTest::localDays_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<int>("hours");
    QTest::addColumn<QString>("lastRecordOfDay"); // UTC: the record that ends at its midnight
    QTest::newRow("spring forward") << QDate(2026, 3, 29) << 23 << "2026-03-29T22:00:00Z";
    QTest::newRow("fall back") << QDate(2026, 10, 25) << 25 << "2026-10-25T23:00:00Z";
    QTest::newRow("winter") << QDate(2026, 12, 14) << 24 << "2026-12-14T23:00:00Z";
    QTest::newRow("summer") << QDate(2026, 7, 1) << 24 << "2026-07-01T22:00:00Z";
}

void ArchiveTest::localDays()
{
    QFETCH(QDate, day);
    QFETCH(int, hours);
    QFETCH(QString, lastRecordOfDay);
    QCOMPARE(LocalDays::start(day.addDays(1)) - LocalDays::start(day), int64_t(hours) * 3600);
    LocalDays days;
    const int64_t end = utc(qPrintable(lastRecordOfDay));
    QCOMPARE(days.dayOfRecord(end), day);
    QCOMPARE(days.dayOfRecord(end + 1), day.addDays(1));
    QCOMPARE(days.dayOf(LocalDays::start(day)), day);
    QCOMPARE(days.dayOf(LocalDays::start(day) - 1), day.addDays(-1));
}

void ArchiveTest::liveDaysAtClockChanges_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<int>("hours");
    QTest::newRow("23 hours") << QDate(2026, 3, 29) << 23;
    QTest::newRow("25 hours") << QDate(2026, 10, 25) << 25;
}

// A day at 2 m/s with one gust, counted a second at a time around it: the
// day has exactly its own seconds, whatever its length, and its gust at the
// second it came.
void ArchiveTest::liveDaysAtClockChanges()
{
    QFETCH(QDate, day);
    QFETCH(int, hours);
    LiveArchive live(60);
    const int64_t start = LocalDays::start(day), end = LocalDays::start(day.addDays(1));
    const int64_t gustAt = start + 5 * 3600 + 17;
    live.windows(start - 3600, end + 3600, [gustAt](int64_t second) { return second == gustAt ? 40 : 4; });
    const auto days = live.days(day.addDays(-1), day.addDays(1));
    QCOMPARE(days.size(), std::size_t(3));
    const DaySummary &summary = days.at(day);
    QCOMPARE(summary.seconds, int64_t(hours) * 3600);
    QCOMPARE(summary.records, int64_t(hours) * 60);
    QCOMPARE(summary.pulses, int64_t(hours) * 3600 * 4 + 36);
    QVERIFY(std::abs(*summary.mean() - (2.0 + 18.0 / double(summary.seconds))) < 1e-9);
    QVERIFY(std::abs(summary.windRunKm() - (hours * 7.2 + 0.018)) < 1e-9);
    QVERIFY(summary.gust);
    QCOMPARE(summary.gust->time, gustAt);
    QCOMPARE(summary.gust->speed, 8.0); // (40 + 4 + 4) / 3 x 0.5
    QCOMPARE(summary.lull, std::optional<double>(2.0));
    QCOMPARE(summary.histogram[2], uint32_t(hours * 3600 - 1));
    QCOMPARE(summary.histogram[20], uint32_t(1));
    QCOMPARE(days.at(day.addDays(-1)).seconds, 3600);
    QCOMPARE(days.at(day.addDays(1)).seconds, 3600);
    // The first day's 10-minute means begin once ten minutes were counted.
    QVERIFY(summary.mean10);
    QCOMPARE(summary.mean10->speed, 2.03); // the 10 minutes with the gust: 2 + 36 pulses x 0.5 / 600, in cm/s
}

// Two-hour records on the UTC clock end at 22:00 and 00:00 UTC; Prague's
// midnight in winter is 23:00 UTC. The record belongs to the day in which it
// ends, and each day has its own seconds of it.
void ArchiveTest::periodAcrossMidnight()
{
    LiveArchive live(7200);
    const int64_t midnight = LocalDays::start(QDate(2026, 12, 15));
    QCOMPARE(midnight, utc("2026-12-14T23:00:00Z"));
    live.windows(utc("2026-12-14T22:00:00Z"), utc("2026-12-15T00:00:00Z"),
                 [midnight](int64_t second) { return second <= midnight ? 4 : 8; });
    const auto days = live.days(QDate(2026, 12, 14), QDate(2026, 12, 15));
    const DaySummary &before = days.at(QDate(2026, 12, 14)), &after = days.at(QDate(2026, 12, 15));
    QCOMPARE(before.seconds, 3600);
    QCOMPARE(before.mean(), std::optional<double>(2.0));
    QCOMPARE(before.records, 0);
    QCOMPARE(after.seconds, 3600);
    QCOMPARE(after.mean(), std::optional<double>(4.0));
    QCOMPARE(after.records, 1);
    QVERIFY(before.gust && after.gust);
    QCOMPARE(before.gust->speed, 2.0);
    QCOMPARE(after.gust->speed, 4.0);
    QCOMPARE(after.gust->time, midnight + 3); // the first 3-second mean of 8 pulses alone
}

// --archive-keep 1: the records older than a day go, once a day; every
// day's summary stays whole.
void ArchiveTest::keepsDaysWhenRecordsGo()
{
    LiveArchive live(600, 1);
    const int64_t start = LocalDays::start(QDate(2026, 12, 10));
    live.windows(start, start + 4 * 86400, [](int64_t) { return 6; });
    const auto days = live.days(QDate(2026, 12, 10), QDate(2026, 12, 13));
    QCOMPARE(days.size(), std::size_t(4));
    for (const auto &[date, day] : days)
        QCOMPARE(day.seconds, 86400);
    QString error;
    auto file = ArchiveFile::open(live.path(), ArchiveFile::Access::ReadOnly, error);
    const auto kept = ArchiveReader(*file).records(0, start + 5 * 86400);
    QVERIFY(!kept.empty());
    // Deleted once a day, so at most two days' worth remain.
    QVERIFY2(kept.front().record.time > start + 2 * 86400, qPrintable(QString::number(kept.front().record.time - start)));
    QCOMPARE(kept.back().record.time, start + 4 * 86400);
}

// The hours' summaries, kept with each record, give a chart's hourly bands
// as the records themselves would: the same seconds, mean, gust and lull, a
// calm included.
void ArchiveTest::hourBandsAsTheRecordsMakeThem()
{
    LiveArchive live(60);
    const int64_t from = utc("2026-06-15T00:00:00Z");
    // Two gusty hours, then half an hour of calm.
    live.windows(from, from + 9000, [from](int64_t end) {
        const int64_t second = end - from;
        return second > 7200 && second <= 9000 ? 0 : int((second * 7919) % 23);
    });
    live.recorder->finish();
    QString error;
    auto file = ArchiveFile::open(live.path(), ArchiveFile::Access::ReadOnly, error);
    QVERIFY2(file, qPrintable(error));
    const ArchiveReader reader(*file);
    // The same span not on an hour of the UTC clock: the bands come from the records.
    const std::vector<WindBand> fromHours = reader.bands(from, from + 4 * 3600, 3600);
    const std::vector<WindBand> fromRecords = reader.bands(from - 1800, from + 4 * 3600 - 1800, 3600);
    QCOMPARE(fromHours.size(), std::size_t(3));
    // A band of the records' span that ends on the hour ends half an hour later there.
    std::vector<WindBand> expected;
    for (const ArchivedRecord &archived : reader.records(from, from + 4 * 3600)) {
        const WindRecord &record = archived.record;
        if (record.status != WindowStatus::Ok || !record.mean || record.seconds == 0)
            continue;
        const int64_t end = (record.time + 3599) / 3600 * 3600;
        if (expected.empty() || expected.back().end != end)
            expected.push_back(WindBand{end, 0, 0.0, record.gust.value_or(*record.mean), record.lull.value_or(*record.mean)});
        WindBand &band = expected.back();
        band.seconds += record.seconds;
        *band.mean += std::round(*record.mean * 100) * record.seconds;
        band.gust = std::max(*band.gust, record.gust.value_or(*record.mean));
        band.lull = std::min(*band.lull, record.lull.value_or(*record.mean));
    }
    QCOMPARE(fromHours.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QCOMPARE(fromHours[i].end, expected[i].end);
        QCOMPARE(fromHours[i].seconds, expected[i].seconds);
        QVERIFY(std::fabs(*fromHours[i].mean - *expected[i].mean / 100 / double(expected[i].seconds)) < 1e-9);
        QCOMPARE(*fromHours[i].gust, *expected[i].gust);
        QCOMPARE(*fromHours[i].lull, *expected[i].lull);
    }
    QCOMPARE(*fromHours[2].mean, 0.0); // the calm half hour is a band of 0 m/s
    QCOMPARE(fromHours[2].seconds, int64_t(1800));
    QVERIFY(!fromRecords.empty());
}

// The clock goes back 20 minutes over records it stamped before: the new
// ones replace them, and the days and hours hold what the records that stay
// hold, no second twice.
// A gusty local day of four-minute records: the σ of the day, pooled from its
// hours and from its ten-minute blocks, and of each block, equal the σ of its
// one-second speeds themselves, worked out here.
void ArchiveTest::spreadPoolsExactly()
{
    LiveArchive live(240);
    const QDate day(2026, 12, 14);
    const int64_t start = LocalDays::start(day), end = LocalDays::end(day);
    auto pulses = [](int64_t second) {
        return int(6 + 5 * std::sin(double(second) * 2 * M_PI / 700) + double(second * 7919 % 5));
    };
    live.windows(start, end, pulses);
    SpeedMoments direct;
    std::map<int64_t, SpeedMoments> directBlocks;
    for (int64_t second = start + 1; second <= end; ++second) {
        const double speed = Calibration().speed(pulses(second));
        direct.add(speed);
        directBlocks[(second + 599) / 600 * 600].add(speed);
    }
    const DaySummary summary = live.days(day, day).at(day);
    QString error;
    auto file = ArchiveFile::open(live.path(), ArchiveFile::Access::ReadOnly, error);
    const ArchiveReader reader(*file);
    SpeedMoments hours, blocks;
    for (const WindBand &hour : reader.bands(start, end, 3600))
        hours.add(hour.moments);
    const std::vector<TenMinuteBlock> tenMinutes = reader.blocks(start, end);
    QCOMPARE(tenMinutes.size(), std::size_t(144));
    for (const TenMinuteBlock &block : tenMinutes) {
        blocks.add(block.moments);
        QVERIFY(qAbs(*block.moments.sigma() - *directBlocks.at(block.end).sigma()) < 1e-9);
    }
    const double sigma = *direct.sigma();
    QVERIFY2(sigma > 1.5, qPrintable(QString::number(sigma))); // a gusty day
    for (const SpeedMoments &pooled : {summary.moments(), hours, blocks}) {
        QCOMPARE(pooled.seconds, direct.seconds);
        QVERIFY2(qAbs(*pooled.sigma() - sigma) < 1e-9, qPrintable(QString::number(*pooled.sigma() - sigma)));
        QVERIFY(qAbs(*pooled.mean() - *direct.mean()) < 1e-9);
    }
    // The blocks as records: all measured, none flagged, σ over the mean
    // as the block shows them, in cm/s.
    for (const WindRecord &record : BlockRecords(tenMinutes)) {
        QCOMPARE(record.availability, 1.0);
        QCOMPARE(QualityFlagsText(record.flags), QByteArray());
        QVERIFY(qAbs(*TurbulenceIntensity(record) - std::round(*record.sigma * 100) / std::round(*record.mean * 100)) < 1e-12);
    }
}

void ArchiveTest::clockGoneBackReplacesWhatItStampedBefore()
{
    LiveArchive live(60);
    const int64_t from = utc("2026-06-15T10:00:00Z");
    live.windows(from, from + 3600, [](int64_t end) { return int(end % 7) + 3; });
    live.windows(from + 2400, from + 4800, [](int64_t end) { return int(end % 5) + 20; }, -1200'000);
    live.recorder->finish();
    QString error;
    auto file = ArchiveFile::open(live.path(), ArchiveFile::Access::ReadOnly, error);
    QVERIFY2(file, qPrintable(error));
    const ArchiveReader reader(*file);
    const std::vector<ArchivedRecord> records = reader.records(from, from + 4800);
    QCOMPARE(records.size(), std::size_t(80)); // one a minute, each time once
    int64_t seconds = 0, pulses = 0;
    double speedSum = 0, gust = 0, lull = 1e9;
    for (const ArchivedRecord &archived : records) {
        const WindRecord &record = archived.record;
        // The span gone over twice holds the later wind (20 to 24 pulses a second).
        if (record.time > from + 2400)
            QVERIFY2(record.pulses >= 60 * 20, qPrintable(QString::number(record.time)));
        seconds += record.seconds;
        pulses += record.pulses;
        speedSum += *record.mean * record.seconds;
        gust = std::max(gust, *record.gust);
        lull = std::min(lull, *record.lull);
    }
    const std::vector<DaySummary> days = reader.days(QDate(2026, 6, 15), QDate(2026, 6, 15));
    QCOMPARE(days.size(), std::size_t(1));
    const DaySummary &day = days.front();
    QCOMPARE(day.records, int64_t(80));
    QCOMPARE(day.seconds, seconds);
    QCOMPARE(day.pulses, pulses);
    // The records keep their means to the cm/s: 0.3 m a minute at most.
    QVERIFY2(std::fabs(day.speedSum - speedSum) < 0.3 * 80, qPrintable(QString::number(day.speedSum - speedSum)));
    QCOMPARE(std::accumulate(day.histogram.begin(), day.histogram.end(), int64_t(0)), seconds);
    QCOMPARE(day.gust->speed, gust);
    QCOMPARE(*day.lull, lull);
    int64_t hourSeconds = 0;
    for (const WindBand &band : reader.bands(from, from + 7200, 3600))
        hourSeconds += band.seconds;
    QCOMPARE(hourSeconds, seconds);
}

void ArchiveTest::plotsAnySpan_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("drawn");
    QTest::newRow("a day of 23 hours: its records") << "2026-03-29T00:00:00" << "2026-03-30T00:00:00" << 23 * 6 + 1; // and the one that ends at its start
    QTest::newRow("a week: hours") << "2026-03-23T00:00:00" << "2026-03-30T00:00:00" << 24 + 23; // of the two days it has
    QTest::newRow("a year: days") << "2026-01-01T00:00:00" << "2027-01-01T00:00:00" << 3;
    QTest::newRow("nothing in it") << "2025-01-01T00:00:00" << "2025-01-02T00:00:00" << 0;
}

// windlog plot --archive hands a picture the records of two days at most,
// hourly bands up to two months, daily bands beyond.
void ArchiveTest::plotsAnySpan()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, drawn);
    if (!m_springDays) {
        m_springDays = std::make_unique<LiveArchive>(600);
        m_springDays->windows(LocalDays::start(QDate(2026, 3, 28)), LocalDays::start(QDate(2026, 3, 31)), [](int64_t) { return 4; });
        m_springDays->recorder->finish();
    }
    const LiveArchive *live = m_springDays.get();
    int taken = 0;
    const QString error = DrawFromArchive(live->path(), QDateTime::fromString(from, Qt::ISODate).toSecsSinceEpoch(),
                                          QDateTime::fromString(to, Qt::ISODate).toSecsSinceEpoch(),
                                          [&taken](const WindRecord &) { ++taken; });
    QCOMPARE(taken, drawn);
    QCOMPARE(error.isEmpty(), drawn > 0);
}

void ArchiveTest::weibullFit_data()
{
    QTest::addColumn<double>("k");
    QTest::addColumn<double>("c");
    QTest::newRow("typical inland") << 2.0 << 6.0;
    QTest::newRow("gusty, low") << 1.4 << 3.5;
    QTest::newRow("trade wind") << 3.2 << 9.0;
}

void ArchiveTest::weibullFit()
{
    QFETCH(double, k);
    QFETCH(double, c);
    const double mean = c * std::tgamma(1 + 1 / k), meanSquare = c * c * std::tgamma(1 + 2 / k);
    const std::optional<WeibullFit> fit = FitWeibull(mean, meanSquare);
    QVERIFY(fit);
    QVERIFY2(std::abs(fit->k - k) < 1e-6, qPrintable(QString::number(fit->k)));
    QVERIFY2(std::abs(fit->c - c) < 1e-6, qPrintable(QString::number(fit->c)));
}

// Speeds that don't spread, or none at all, have no Weibull fit; the power
// density is half the air's density times the mean cube, never the cube of
// the mean.
void ArchiveTest::distribution()
{
    QVERIFY(!FitWeibull(3.0, 9.0));
    QVERIFY(!FitWeibull(0, 0));
    DaySummary day;
    day.addSpeed(2.0, 3);
    day.addSpeed(6.0, 1);
    const WindDistribution spread = DistributionOf(day);
    QCOMPARE(spread.mean, std::optional<double>(3.0));
    QCOMPARE(*spread.powerDensity, 0.5 * 1.225 * (3 * 8 + 216) / 4.0);
    QCOMPARE(spread.histogram[2], uint32_t(3));
    QCOMPARE(spread.histogram[6], uint32_t(1));
    QVERIFY(spread.weibull);
    QVERIFY(DistributionOf(DaySummary()).mean == std::nullopt);
}

void ArchiveTest::historyApi_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("parameters"); // name=value
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("check"); // a key of the answer, and what it must hold
    QTest::newRow("days") << "/api/days" << QStringList{"from=2026-10-24", "to=2026-10-26"} << 200 << "days=3";
    QTest::newRow("days, ten years") << "/api/days" << QStringList{"from=2017-01-01", "to=2027-01-08"} << 200 << "days=3";
    QTest::newRow("days, too long") << "/api/days" << QStringList{"from=2016-01-01", "to=2026-10-26"} << 400 << "";
    QTest::newRow("days, backwards") << "/api/days" << QStringList{"from=2026-10-26", "to=2026-10-24"} << 400 << "";
    QTest::newRow("days, no span") << "/api/days" << QStringList{} << 400 << "";
    QTest::newRow("months") << "/api/months" << QStringList{"from=2026-01", "to=2026-12"} << 200 << "months=1";
    QTest::newRow("months, not a month") << "/api/months" << QStringList{"from=2026-13", "to=2026-12"} << 400 << "";
    QTest::newRow("series of a day: minutes") << "/api/series" << QStringList{"from=2026-10-25", "to=2026-10-25"} << 200 << "step=60";
    QTest::newRow("series of a week: hours") << "/api/series" << QStringList{"from=2026-10-19", "to=2026-10-25"} << 200 << "step=3600";
    QTest::newRow("series of a year: days") << "/api/series" << QStringList{"from=2026-01-01", "to=2026-12-31"} << 200 << "step=86400";
    // The calibration changed at noon of the 25th.
    QTest::newRow("series of one calibration") << "/api/series" << QStringList{"from=2026-10-24", "to=2026-10-24"} << 200
                                               << "calibrations=1";
    QTest::newRow("series of two calibrations") << "/api/series" << QStringList{"from=2026-10-25", "to=2026-10-26"} << 200
                                                << "calibrations=2";
    // A gale raised at 01:00 and unknown at 02:00 on the 25th, cleared on the 26th.
    QTest::newRow("series with the alarms' changes") << "/api/series" << QStringList{"from=2026-10-25", "to=2026-10-25"}
                                                     << 200 << "alarms=2";
    QTest::newRow("series without one") << "/api/series" << QStringList{"from=2026-10-24", "to=2026-10-24"} << 200
                                        << "alarms=0";
    QTest::newRow("distribution") << "/api/distribution" << QStringList{"from=2026-10-25", "to=2026-10-25"} << 200 << "mean=2";
    QTest::newRow("records, a day") << "/api/records" << QStringList{"since=2026-10-25", "until=2026-10-26"} << 200 << "";
    QTest::newRow("records, too long") << "/api/records" << QStringList{"since=2026-10-01", "until=2026-10-26"} << 400 << "";
    QTest::newRow("records, not a time") << "/api/records" << QStringList{"since=yesterday"} << 400 << "";
    QTest::newRow("blocks, a day") << "/api/blocks" << QStringList{"since=2026-10-25", "until=2026-10-26"} << 200 << "";
    QTest::newRow("blocks, too long") << "/api/blocks" << QStringList{"since=2025-01-01", "until=2026-10-26"} << 400 << "";
    QTest::newRow("peaks") << "/api/peaks" << QStringList{} << 200 << "firstDay=2026-10-24";
    QTest::newRow("not of the history") << "/api/now" << QStringList{} << 0 << "";
}

// The answers from an archive of the 25-hour day at 2 m/s, and their bounds.
void ArchiveTest::historyApi()
{
    QFETCH(QString, path);
    QFETCH(QStringList, parameters);
    QFETCH(int, status);
    QFETCH(QString, check);
    if (!m_fallBackDay) {
        m_fallBackDay = std::make_unique<LiveArchive>(60);
        const QDate day(2026, 10, 25);
        m_fallBackDay->archive->noteCalibration(QStringLiteral("0.5 m/s per pulse a second"), LocalDays::start(day) - 86400);
        m_fallBackDay->archive->noteCalibration(QStringLiteral("0.51 m/s per pulse a second"), LocalDays::start(day) + 43200);
        m_fallBackDay->windows(LocalDays::start(day) - 60, LocalDays::start(day.addDays(1)) + 60, [](int64_t) { return 4; });
        const int64_t start = LocalDays::start(day) * 1000;
        for (const AlarmChange &change : {AlarmChange{"gale", AlarmState::On, AlarmMeasure::Gust, 12.5, 10, start + 3'600'000},
                                          AlarmChange{"gale", AlarmState::Unknown, AlarmMeasure::Gust, std::nullopt, 10, start + 7'200'000},
                                          AlarmChange{"gale", AlarmState::Off, AlarmMeasure::Gust, 7.5, 8, start + 93'600'000}})
            m_fallBackDay->archive->alarmChanged(change);
        m_fallBackDay->recorder->finish();
    }
    const LiveArchive *live = m_fallBackDay.get();
    HistoryApi api(live->path());
    const auto answer = api.respond(path, [&parameters](const char *name) -> std::optional<QString> {
        for (const QString &parameter : parameters) {
            if (parameter.section('=', 0, 0) == QLatin1String(name))
                return parameter.section('=', 1);
        }
        return std::nullopt;
    });
    if (status == 0) {
        QVERIFY(!answer);
        return;
    }
    QVERIFY(answer);
    QCOMPARE(answer->status, status);
    if (status == 400)
        QVERIFY2(answer->body.contains("YYYY") || answer->body.contains("at most") || answer->body.contains("ISO 8601"),
                 answer->body.constData());
    if (path == QLatin1String("/api/records") && status == 200) {
        const QByteArray body = answer->wholeBody();
        QCOMPARE(body.count('\n'), 1501); // the day's, and the one that ends at its start
        QVERIFY(body.contains("\"gustTime\": \"2026-10-25T"));
    }
    if (path == QLatin1String("/api/blocks") && status == 200) {
        // The 25 hours' blocks, in the records' shape. The wind, 2.00 m/s all
        // day, reads as stuck once it has been for 3 hours, counted from the
        // block before the day, looked back at.
        const QList<QByteArray> lines = answer->wholeBody().trimmed().split('\n');
        QCOMPARE(lines.size(), 150);
        QVERIFY2(lines[0].startsWith("{\"time\": \"2026-10-24T22:10:00Z\", \"status\": \"ok\", \"seconds\": 600, "
                                     "\"pulses\": 2400, \"mean\": 2.00, \"gust\": 2.00, \"lull\": 2.00, \"mean2\": null, "
                                     "\"mean10\": null, \"beaufort\": 2, \"sigma\": 0.00, \"ti\": 0.000, "
                                     "\"gustFactor\": 1.00, \"min\": 2.00, \"max\": 2.00, \"availability\": 1.000, "
                                     "\"flags\": []}"),
                 lines[0].constData());
        QVERIFY2(!lines[15].contains("stuck") && lines[16].contains("\"flags\": [\"stuck\"]"), lines[16].constData());
    }
    if (check.isEmpty())
        return;
    const QJsonObject object = jsonOf(*answer);
    const QString key = check.section('=', 0, 0), expected = check.section('=', 1);
    const QJsonValue value = object.value(key);
    const QString actual = value.isArray() ? QString::number(value.toArray().size())
        : value.isDouble() ? QString::number(value.toDouble()) : value.toString();
    QCOMPARE(actual, expected);
}

void ArchiveTest::historyWithoutArchive()
{
    HistoryApi api{QString()};
    const auto none = [](const char *) -> std::optional<QString> { return std::nullopt; };
    for (const char *path : {"/api/days", "/api/months", "/api/distribution", "/api/peaks", "/api/series"}) {
        const auto answer = api.respond(QLatin1String(path), none);
        QVERIFY(answer);
        QCOMPARE(answer->status, 404);
        QVERIFY(answer->body.contains("--archive"));
    }
    QVERIFY(!api.respond(QStringLiteral("/api/records"), none)); // today's, from the live wind
}

// Two days as a terminal shows them: every column lined up, the local time
// of each gust, the totals and the records.
void ArchiveTest::summaryText()
{
    auto day = [](QDate date, double speed, int64_t seconds, const char *gustAt, double gust) {
        DaySummary summary;
        summary.day = date;
        summary.records = seconds / 60;
        summary.addSpeed(speed, seconds);
        summary.addGust(gust, utc(gustAt));
        summary.addMean10(speed + 1, utc(gustAt) + 300);
        return summary;
    };
    const std::vector<DaySummary> days{day(QDate(2026, 10, 24), 2.0, 86400, "2026-10-24T12:34:56Z", 7.5),
                                       day(QDate(2026, 10, 25), 10.5, 90000, "2026-10-25T22:30:00Z", 21.25)};
    const QByteArray expected =
        "day           mean    gust   gust at   10-min   wind run   hours  Bft\n"
        "               m/s     m/s                m/s         km\n"
        "2026-10-24     2.0     7.5     14:34      3.0      172.8    24.0    2\n"
        "2026-10-25    10.5    21.3     23:30     11.5      945.0    25.0    5\n"
        "total          6.3    21.3               11.5     1117.8    49.0    4\n"
        "\n"
        "Highest gust:            21.3 m/s on 2026-10-25 at 23:30\n"
        "Highest 10-minute mean:  11.5 m/s on 2026-10-25 at 23:35\n"
        "Windiest day:            2026-10-25, mean 10.5 m/s\n";
    QCOMPARE(SummaryTable(days, days, false, SummaryFormat::Text), expected);
    const QByteArray csv = SummaryTable(days, days, false, SummaryFormat::Csv);
    QVERIFY2(csv.contains("2026-10-25,10.50,21.25,2026-10-25T23:30:00+01:00,11.50,2026-10-25T23:35:00+01:00,945.00,25.000,5,0.000\n"),
             csv.constData());
    const QByteArray lines = SummaryTable(days, MonthsOf(days), true, SummaryFormat::JsonLines);
    QCOMPARE(lines.count('\n'), 2); // the month, and the total
    const QJsonObject total = QJsonDocument::fromJson(lines.split('\n').at(1)).object();
    QCOMPARE(total.value("period").toString(), QStringLiteral("total"));
    QCOMPARE(total.value("windiestDay").toString(), QStringLiteral("2026-10-25"));
    QCOMPARE(total.value("seconds").toInteger(), 49 * 3600);
    QCOMPARE(total.value("gustTime").toString(), QStringLiteral("2026-10-25T22:30:00Z"));
}

// Without an archive, another day's picture comes from the record file,
// read once for the day (a file of a week of one-second records takes a
// third of a second to read), not for each request; a file put in its place
// (rotated) is read again.
void ArchiveTest::pastDayPictureReadOnce()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("wind.csv");
    auto write = [](const QString &file, const QByteArray &text) {
        QFile out(file);
        return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(text) == text.size();
    };
    const QByteArray day = "time,status,seconds,pulses,mean,gust,lull,mean2,mean10,beaufort\n"
                           "2026-10-20T10:00:00Z,ok,60,240,2.00,3.00,1.00,,,2\n"
                           "2026-10-20T10:01:00Z,ok,60,240,2.00,3.00,1.00,,,2\n";
    QVERIFY(write(path, day));
    LiveWind live(QStringLiteral("shed"), QStringLiteral("0.5 m/s per pulse a second"));
    WebSite site(live, path);
    const auto onDay = [](const char *name) -> std::optional<QString> {
        return QByteArray(name) == "date" ? std::optional<QString>(QStringLiteral("2026-10-20")) : std::nullopt;
    };
    const WebResponse first = site.respond(QStringLiteral("/day.svg"), onDay);
    QCOMPARE(first.status, 200);
    QVERIFY(first.body.contains("Wind at shed, 2026-10-20"));
    // The same file emptied in place: the picture held is the answer.
    QVERIFY(QFile::resize(path, 0));
    QCOMPARE(site.respond(QStringLiteral("/day.svg"), onDay).body, first.body);
    // Another file under the name: read again, and it has no such day.
    QVERIFY(write(dir.filePath("new.csv"), day.left(day.indexOf('\n') + 1)));
    QVERIFY(std::rename(QFile::encodeName(dir.filePath("new.csv")).constData(), QFile::encodeName(path).constData()) == 0);
    QCOMPARE(site.respond(QStringLiteral("/day.svg"), onDay).status, 404);
}

QTEST_GUILESS_MAIN(ArchiveTest)
#include "tst_archive.moc"
