#include "RecordFileOutput.h"

#include "Console.h"
#include "RecordFile.h"

#include <cstdlib>

namespace {

class RecordFileOutput : public Output
{
public:
    RecordFileOutput(const QString &path, RecordFormat format, Console &console)
        : m_file(path, RecordHeader(format), console), m_format(format)
    {
    }

    QString open() { return m_file.open(); }
    void addRecord(const WindRecord &record) override { m_file.write(RecordLine(record, m_format)); }
    void reopen() override { m_file.reopen(); }
    std::optional<OutputHealth> health() const override
    {
        OutputHealth health{"record-file", "record-file"};
        health.lost = m_file.lost();
        health.ok = health.lost == 0;
        health.metrics.push_back({"windlog_records_lost_total", "counter",
                                  "Records that could not be written to the record file.", {}, double(health.lost)});
        return health;
    }

private:
    RecordFile m_file;
    const RecordFormat m_format;
};

} // namespace

BuiltOutput MakeRecordFileOutput(const QString &path, RecordFormat format, Console &console)
{
    auto output = std::make_unique<RecordFileOutput>(path, format, console);
    if (const QString error = output->open(); !error.isEmpty()) {
        console.message(QStringLiteral("can't open %1: %2").arg(path.isEmpty() ? QStringLiteral("stdout") : path, error));
        return BuiltOutput::failed(EXIT_FAILURE);
    }
    return {std::move(output)};
}

namespace {

OptionGroup recordFileOptions()
{
    return {QStringLiteral("records"), QStringLiteral("Records"), {
        {QStringLiteral("output"), QStringLiteral("FILE"),
         QStringLiteral("Append records to FILE (created when missing) instead of writing them to stdout. SIGHUP "
                        "reopens it."),
         false, {}, QStringLiteral("o")},
        {QStringLiteral("format"), QStringLiteral("FORMAT"),
         QStringLiteral("Write records as csv (default) or jsonl (JSON Lines).")},
    }};
}

RoomReading readRecordFile(const Settings &settings, Station &station)
{
    RecordFileSettings file;
    if (const QString error = ReadRecordFileSettings(settings, file); !error.isEmpty())
        return RoomReading::error(error);
    station.recordFile = file.path;
    Console &console = station.console;
    return {{}, {}, [file, &console](Outputs &outputs) {
                return outputs.add(MakeRecordFileOutput(file.path, file.format, console));
            }};
}

} // namespace

QString ReadRecordFileSettings(const Settings &settings, RecordFileSettings &file)
{
    if (settings.isSet(QStringLiteral("format"))) {
        const QString format = settings.value(QStringLiteral("format"));
        if (format == QLatin1String("csv"))
            file.format = RecordFormat::Csv;
        else if (format == QLatin1String("jsonl"))
            file.format = RecordFormat::JsonLines;
        else
            return settings.located(QStringLiteral("format"), QStringLiteral("--format takes csv or jsonl, not '%1'").arg(format));
    }
    if (settings.isSet(QStringLiteral("output"))) {
        file.path = settings.value(QStringLiteral("output"));
        if (file.path.isEmpty())
            return settings.located(QStringLiteral("output"), QStringLiteral("--output takes a file name"));
    }
    return {};
}

const Room RecordFileRoom{recordFileOptions, readRecordFile};
