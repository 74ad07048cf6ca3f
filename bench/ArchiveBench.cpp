// The archive's answers, measured at the server (the history API's own
// functions, JSON included) against the same answers read from CSV record
// files as a server without an archive would read them; and the archive's
// cost to the recorder, per record.
//   windlog_archive_bench ARCHIVE YEAR YEAR-CSV ALL-CSV...
// ARCHIVE holds the records of ALL-CSV (years of them); YEAR is a whole year
// in it, whose records YEAR-CSV holds. Prints Markdown table rows.
#include "ArchiveFile.h"
#include "ArchiveRecorder.h"
#include "Console.h"
#include "HistoryApi.h"
#include "LocalDays.h"
#include "RecordFileReader.h"
#include "Recorder.h"
#include "WindDistribution.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsOf(const std::function<void()> &work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The median of a few runs: the first ones warm the page cache, as a server
// that has been up a while has it.
double medianMilliseconds(const std::function<void()> &work, int runs = 15)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(millisecondsOf(work));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The days' summaries of record files, read as a server without an archive
// reads them: every line of every file.
std::map<QDate, DaySummary> daysFromFiles(const QStringList &files)
{
    std::map<QDate, DaySummary> days;
    LocalDays calendar;
    for (const QString &file : files) {
        RecordFileCount count;
        QString error;
        ReadRecords(file, count, error, [&](const WindRecord &record) {
            for (const DaySummary &part : ImportedEntry(record, calendar).days) {
                auto [day, added] = days.try_emplace(part.day, part);
                if (!added)
                    day->second.merge(part);
            }
        });
    }
    return days;
}

// CPU per record of the recorder with the archive and without, over `hours`
// of one-second windows at `every` seconds a record.
double archiveCpuPerRecordMicroseconds(int every, int hours)
{
    auto run = [&](bool archived) {
        QTemporaryDir dir;
        Console console;
        std::unique_ptr<ArchiveRecorder> archive;
        WindSink nothing;
        if (archived) {
            QString error;
            archive = std::make_unique<ArchiveRecorder>(
                ArchiveFile::open(dir.filePath("wind.db"), ArchiveFile::Access::ReadWrite, error), std::nullopt, console);
        }
        Recorder recorder({Calibration(), every}, archive ? static_cast<WindSink &>(*archive) : nothing, [](const QString &) {});
        const double start = cpuSeconds();
        const int64_t first = 1798000000;
        for (int64_t second = 0; second < int64_t(hours) * 3600; ++second) {
            CountedWindow window;
            window.sequence = second;
            window.end = (first + second) * 1000 + 10;
            window.portNumber = 2;
            window.pulses = int32_t(4 + second % 9);
            recorder.add(window);
        }
        recorder.finish();
        return cpuSeconds() - start;
    };
    const double without = run(false), with = run(true);
    const double records = double(hours) * 3600 / every;
    return (with - without) / records * 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: windlog_archive_bench ARCHIVE YEAR YEAR-CSV ALL-CSV...\n");
        return 2;
    }
    const QString archive = QString::fromLocal8Bit(argv[1]);
    const int year = std::atoi(argv[2]);
    const QString yearFile = QString::fromLocal8Bit(argv[3]);
    QStringList allFiles;
    for (int i = 4; i < argc; ++i)
        allFiles << QString::fromLocal8Bit(argv[i]);

    HistoryApi api(archive);
    auto ask = [&api](const char *path, std::map<std::string, QString> parameters) {
        return [&api, path, parameters]() {
            const auto answer = api.respond(QLatin1String(path), [&parameters](const char *name) -> std::optional<QString> {
                const auto found = parameters.find(name);
                return found == parameters.end() ? std::nullopt : std::optional<QString>(found->second);
            });
            if (!answer || answer->status != 200)
                std::fprintf(stderr, "%s: %s\n", path, answer ? answer->body.constData() : "no answer");
        };
    };
    const QString y = QString::number(year);
    const auto yearDays = ask("/api/days", {{"from", y + "-01-01"}, {"to", y + "-12-31"}});
    const auto monthDays = ask("/api/days", {{"from", y + "-06-01"}, {"to", y + "-06-30"}});
    const auto yearMonths = ask("/api/months", {{"from", y + "-01"}, {"to", y + "-12"}});
    const auto yearDistribution = ask("/api/distribution", {{"from", y + "-01-01"}, {"to", y + "-12-31"}});
    const auto allTime = ask("/api/peaks", {});
    const auto yearChart = ask("/api/series", {{"from", y + "-01-01"}, {"to", y + "-12-31"}});
    const auto monthChart = ask("/api/series", {{"from", y + "-06-01"}, {"to", y + "-06-30"}});
    const auto dayChart = ask("/api/series", {{"from", y + "-06-15"}, {"to", y + "-06-15"}});

    // The same answers from the CSV files: the year's days (and so its
    // months and distribution) from the year's file, the records of all time
    // from every file.
    const double fromYearFile = millisecondsOf([&] {
        const auto days = daysFromFiles({yearFile});
        DaySummary total;
        for (const auto &[date, day] : days)
            total.merge(day);
        (void)DistributionOf(total);
    });
    const double fromAllFiles = millisecondsOf([&] { (void)daysFromFiles(allFiles); });

    struct Row
    {
        const char *what;
        double archive;
        double files;
    };
    const std::vector<Row> rows{
        {"a year's 365 days (highest gust with its time, mean, wind run)", medianMilliseconds(yearDays), fromYearFile},
        {"the month's table (30 days)", medianMilliseconds(monthDays), fromYearFile},
        {"a year's 12 months", medianMilliseconds(yearMonths), fromYearFile},
        {"a year's speed distribution, Weibull fit and power density", medianMilliseconds(yearDistribution), fromYearFile},
        {"the records: all time, this year, this month", medianMilliseconds(allTime), fromAllFiles},
        {"the chart of a year (365 daily bands)", medianMilliseconds(yearChart), fromYearFile},
        {"the chart of a month (720 hourly bands from the hours' summaries)", medianMilliseconds(monthChart), 0},
        {"the chart of a day (1440 one-minute bands)", medianMilliseconds(dayChart), 0},
    };
    for (const Row &row : rows) {
        if (row.files > 0)
            std::printf("| %s | **%.2f ms** | %.0f ms | %.0f |\n", row.what, row.archive, row.files, row.files / row.archive);
        else
            std::printf("| %s | **%.2f ms** | – | – |\n", row.what, row.archive);
    }
    const double page = medianMilliseconds([&] {
        yearChart();
        yearMonths();
        allTime();
        yearDistribution();
    });
    std::printf("| the whole History view of a year (its chart, months, records, distribution) | **%.2f ms** | %.0f ms | %.0f |\n",
                page, fromYearFile + fromAllFiles, (fromYearFile + fromAllFiles) / page);
    std::printf("cpu-per-record %.1f %.1f\n", archiveCpuPerRecordMicroseconds(60, 24), archiveCpuPerRecordMicroseconds(1, 2));
    return 0;
}
