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
