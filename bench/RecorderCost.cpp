// What the recorder costs a record: the windows of some hours through the
// recorder, each record written as a CSV line and into an archive, as
// windlog does with --output and --archive. The same file is built against
// an earlier windlog by bench/statistics.sh, so it uses only what both have.
//   windlog_recorder_cost   prints "recorder-cost EVERY MICROSECONDS" lines
#include "ArchiveFile.h"
#include "ArchiveRecorder.h"
#include "Console.h"
#include "RecordFormat.h"
#include "Recorder.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The record file's part: each record as its line.
struct Lines : WindSink
{
    WindSink &archive;
    QByteArray text;
    explicit Lines(WindSink &to) : archive(to) {}
    void addWindow(const MeasuredWindow &window) override { archive.addWindow(window); }
    void addRecord(const WindRecord &record) override
    {
        text += RecordLine(record, RecordFormat::Csv);
        if (text.size() > (1 << 20))
            text.clear();
        archive.addRecord(record);
    }
};

double microsecondsPerRecord(int every, int hours)
{
    QTemporaryDir dir;
    Console console;
    QString error;
    ArchiveRecorder archive(ArchiveFile::open(dir.filePath("wind.db"), ArchiveFile::Access::ReadWrite, error), std::nullopt,
                            console);
    Lines lines(archive);
    Recorder recorder({Calibration(), every}, lines, [](const QString &) {});
    const double start = cpuSeconds();
    const int64_t first = 1798000000;
    for (int64_t second = 0; second < int64_t(hours) * 3600; ++second) {
        CountedWindow window;
        window.sequence = second;
        window.end = (first + second) * 1000 + 10;
        window.portNumber = 2;
        window.pulses = int32_t(4 + (second * 7) % 13);
        recorder.add(window);
    }
    recorder.finish();
    return (cpuSeconds() - start) / (double(hours) * 3600 / every) * 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    for (const auto &[every, hours] : {std::pair{1, 1}, std::pair{60, 24}}) {
        std::vector<double> runs;
        for (int i = 0; i < 7; ++i)
            runs.push_back(microsecondsPerRecord(every, hours));
        std::printf("recorder-cost %d %.2f\n", every, median(runs));
    }
    return 0;
}
