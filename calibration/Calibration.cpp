#include "Calibration.h"

#include "DataLines.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Along the line through two points.
double along(const CalibrationPoint &a, const CalibrationPoint &b, double pulsesPerSecond)
{
    const double slope = (b.metresPerSecond - a.metresPerSecond) / (b.pulsesPerSecond - a.pulsesPerSecond);
    return a.metresPerSecond + slope * (pulsesPerSecond - a.pulsesPerSecond);
}

// A number with no more digits than it needs: 0.765, 0.35, 1.00584.
QString shortNumber(double value)
{
    return QString::number(value, 'g', 10);
}

} // namespace

std::optional<double> ParseNumber(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok); // the C locale: a full stop
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

Calibration Calibration::line(double slope, double offset)
{
    Calibration calibration;
    calibration.m_slope = slope;
    calibration.m_offset = offset;
    return calibration;
}

Calibration Calibration::table(std::vector<CalibrationPoint> points, QString source)
{
    Calibration calibration;
    calibration.m_points = std::move(points);
    calibration.m_source = std::move(source);
    return calibration;
}

double Calibration::speed(int64_t pulses, double seconds) const
{
    if (pulses <= 0 || seconds <= 0)
        return 0;
    const double rate = static_cast<double>(pulses) / seconds;
    if (m_points.empty())
        return m_slope * rate + m_offset;
    // The segment that holds the rate, or the first or last one beyond the table.
    const auto above = std::upper_bound(m_points.begin(), m_points.end(), rate,
                                        [](double f, const CalibrationPoint &point) { return f < point.pulsesPerSecond; });
    const std::size_t upper = std::clamp<std::size_t>(std::size_t(above - m_points.begin()), 1, m_points.size() - 1);
    // Below a table whose first segment is steep, a slow turn is still no
    // negative wind.
    return std::max(0.0, along(m_points[upper - 1], m_points[upper], rate));
}

QString Calibration::description() const
{
    if (!m_points.empty())
        return QStringLiteral("the table in %1 (%2 points)").arg(m_source).arg(m_points.size());
    QString text = QStringLiteral("%1 m/s per pulse a second").arg(shortNumber(m_slope));
    if (m_offset > 0)
        text += QStringLiteral(" + %1 m/s").arg(shortNumber(m_offset));
    else if (m_offset < 0)
        text += QStringLiteral(" - %1 m/s").arg(shortNumber(-m_offset));
    return text;
}

QString ImplausibleCalibration(const Calibration &calibration)
{
    // Speeds never fall as the rate rises, so the two ends tell.
    const double slowest = calibration.speed(1, 1 / plausibleLowestRate);
    const double fastest = calibration.speed(int64_t(plausibleHighestRate));
    if (fastest < plausibleLowestSpeed)
        return QStringLiteral("even %1 pulses a second would make only %2 m/s: every window would be a calm "
                              "(a calibration must make %3 to %4 m/s of %5 to %1 pulses a second)")
            .arg(shortNumber(plausibleHighestRate), QString::number(fastest, 'g', 3), shortNumber(plausibleLowestSpeed),
                 shortNumber(plausibleHighestSpeed), shortNumber(plausibleLowestRate));
    if (slowest > plausibleHighestSpeed)
        return QStringLiteral("a single pulse a second would make %1 m/s: every window would be implausible "
                              "(a calibration must make %2 to %3 m/s of %4 to %5 pulses a second)")
            .arg(QString::number(slowest, 'g', 3), shortNumber(plausibleLowestSpeed), shortNumber(plausibleHighestSpeed),
                 shortNumber(plausibleLowestRate), shortNumber(plausibleHighestRate));
    return {};
}

std::optional<Calibration> ParseCalibrationLine(const QString &text, QString &error)
{
    const QStringList parts = text.split(QLatin1Char(','));
    const std::optional<double> slope = ParseNumber(parts.value(0));
    const std::optional<double> offset = parts.size() > 1 ? ParseNumber(parts[1]) : std::optional<double>(0.0);
    if (parts.size() > 2 || !slope || !offset) {
        error = QStringLiteral("--calibration takes SLOPE[,OFFSET], two numbers with a full stop, not '%1'").arg(text);
        return std::nullopt;
    }
    if (*slope <= 0) {
        error = QStringLiteral("--calibration: the slope must be above 0, not %1").arg(parts[0].trimmed());
        return std::nullopt;
    }
    if (*slope + *offset <= 0) {
        error = QStringLiteral("--calibration: with the offset %1, one pulse a second would be no wind; "
                               "the offset must be above -%2")
                    .arg(parts[1].trimmed(), shortNumber(*slope));
        return std::nullopt;
    }
    const Calibration line = Calibration::line(*slope, *offset);
    if (const QString implausible = ImplausibleCalibration(line); !implausible.isEmpty()) {
        error = QStringLiteral("--calibration %1: %2").arg(text.trimmed(), implausible);
        return std::nullopt;
    }
    return line;
}

namespace {

// What is wrong with the points, or nothing.
QString tableFault(const std::vector<CalibrationPoint> &points)
{
    if (points.size() < 2)
        return QStringLiteral("a table needs two points at least, and has %1").arg(points.size());
    if (Calibration::table(points, {}).speed(1) <= 0)
        return QStringLiteral("the table makes one pulse a second no wind");
    return ImplausibleCalibration(Calibration::table(points, {}));
}

} // namespace

std::optional<Calibration> ReadCalibrationTable(const QString &path, QString &error)
{
    std::vector<CalibrationPoint> points;
    const bool read = ReadDataLines(path, error, [&](const DataLine &line) {
        auto fault = [&](const QString &reason) {
            error = QStringLiteral("%1: %2").arg(line.where, reason);
            return false;
        };
        const std::optional<double> rate = ParseNumber(line.fields.value(0));
        const std::optional<double> speed = ParseNumber(line.fields.value(1));
        if (line.fields.size() != 2 || !rate || !speed)
            return fault(QStringLiteral("expected pulses a second and m/s, two numbers, not %1").arg(QuotedPiece(line.text)));
        if (*rate < 0 || *speed < 0)
            return fault(QStringLiteral("no negative pulse rate or speed: %1").arg(QuotedPiece(line.text)));
        if (!points.empty() && *rate <= points.back().pulsesPerSecond)
            return fault(QStringLiteral("the pulse rate %1 is not above the line before's").arg(QuotedPiece(line.fields[0])));
        if (!points.empty() && *speed < points.back().metresPerSecond)
            return fault(QStringLiteral("the speed %1 m/s is below the line before's").arg(QuotedPiece(line.fields[1])));
        points.push_back({*rate, *speed});
        return true;
    });
    if (!read)
        return std::nullopt;
    if (const QString fault = tableFault(points); !fault.isEmpty()) {
        error = QStringLiteral("%1: %2").arg(path, fault);
        return std::nullopt;
    }
    return Calibration::table(std::move(points), path);
}
