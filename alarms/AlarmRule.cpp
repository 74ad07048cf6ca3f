#include "AlarmRule.h"

#include "Recorder.h"

#include <QRegularExpression>

#include <array>
#include <cmath>

namespace {

// The lower edge of each Beaufort force, in m/s, as the WMO's table rounds
// speeds to 0.1 m/s.
constexpr std::array<double, 13> beaufortLowerEdges = {0,    0.3,  1.6,  3.4,  5.5,  8.0, 10.8,
                                                       13.9, 17.2, 20.8, 24.5, 28.5, 32.7};

struct Unit
{
    const char *suffix;
    double metresPerSecond; // of one unit
};
constexpr Unit units[] = {{"m/s", 1.0}, {"km/h", 1000.0 / 3600.0}, {"kn", 1852.0 / 3600.0}, {"mph", 0.44704}};

std::optional<int> seconds(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value >= 0 && value <= 86400 ? std::optional<int>(value) : std::nullopt;
}

} // namespace

std::optional<int64_t> ParseDuration(const QString &text)
{
    static const QRegularExpression duration(QStringLiteral("^([0-9]{1,9})(s|min|h)?$"));
    const QRegularExpressionMatch match = duration.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString unit = match.captured(2);
    const int64_t scale = unit == QLatin1String("h") ? 3600 : unit == QLatin1String("min") ? 60 : 1;
    return match.captured(1).toLongLong() * scale;
}

QString AlarmValueText(AlarmMeasure measure, double value)
{
    if (measure == AlarmMeasure::Still)
        return DurationText(static_cast<int64_t>(value));
    QString text = QString::number(value, 'f', 1);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text + QStringLiteral(" m/s");
}

std::optional<double> ParseAlarmSpeed(const QString &text)
{
    bool ok = false;
    if (text.endsWith(QLatin1String("bft"))) {
        const int force = text.chopped(3).toInt(&ok);
        if (!ok || force < 0 || force >= int(beaufortLowerEdges.size()))
            return std::nullopt;
        return beaufortLowerEdges[std::size_t(force)];
    }
    for (const Unit &unit : units) {
        if (text.endsWith(QLatin1String(unit.suffix))) {
            const double value = text.chopped(int(qstrlen(unit.suffix))).toDouble(&ok);
            return ok && std::isfinite(value) && value >= 0 ? std::optional<double>(value * unit.metresPerSecond)
                                                            : std::nullopt;
        }
    }
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) && value >= 0 ? std::optional<double>(value) : std::nullopt;
}

std::optional<AlarmRule> ParseAlarmRule(const QString &text, QString &error)
{
    static const QRegularExpression head(QStringLiteral("^([A-Za-z0-9][A-Za-z0-9_-]{0,63}):([a-z0-9]+)>=([^,]+)$"));
    QStringList parts = text.split(QLatin1Char(','));
    const QRegularExpressionMatch match = head.match(parts.takeFirst());
    if (!match.hasMatch()) {
        error = QStringLiteral("alarm \"%1\": expected NAME:MEASURE>=VALUE[,clear=VALUE][,after=SECONDS]"
                               "[,hold=SECONDS][,failsafe], NAME of letters, digits, - and _ that starts with a letter or digit")
                    .arg(text);
        return std::nullopt;
    }
    AlarmRule rule;
    rule.name = match.captured(1);
    const std::optional<AlarmMeasure> measure = AlarmMeasureNamed(match.captured(2));
    if (!measure) {
        error = QStringLiteral("alarm %1: no measure \"%2\"; one of speed, gust, mean2, mean10, still")
                    .arg(rule.name, match.captured(2));
        return std::nullopt;
    }
    rule.measure = *measure;
    const bool still = rule.measure == AlarmMeasure::Still;
    auto level = [still](const QString &text) {
        if (!still)
            return ParseAlarmSpeed(text);
        const std::optional<int64_t> seconds = ParseDuration(text);
        return seconds ? std::optional<double>(double(*seconds)) : std::nullopt;
    };
    auto badSpeed = [&](const QString &what) {
        error = still ? QStringLiteral("alarm %1: \"%2\" is no time; whole seconds, or with s, min or h").arg(rule.name, what)
                      : QStringLiteral("alarm %1: \"%2\" is no speed; a number of m/s, or with km/h, kn, mph or bft "
                                       "(0bft to 12bft)")
                            .arg(rule.name, what);
        return std::nullopt;
    };
    const std::optional<double> threshold = level(match.captured(3));
    if (!threshold)
        return badSpeed(match.captured(3));
    rule.threshold = rule.clear = *threshold;
    for (const QString &part : parts) {
        const QString key = part.section(QLatin1Char('='), 0, 0);
        const QString value = part.section(QLatin1Char('='), 1);
        if (part == QLatin1String("failsafe")) {
            rule.failsafe = true;
        } else if (key == QLatin1String("clear")) {
            const std::optional<double> clear = level(value);
            if (!clear)
                return badSpeed(value);
            rule.clear = *clear;
        } else if (key == QLatin1String("after") || key == QLatin1String("hold")) {
            const std::optional<int> time = seconds(value);
            if (!time) {
                error = QStringLiteral("alarm %1: %2 takes whole seconds from 0 to 86400, not \"%3\"")
                            .arg(rule.name, key, value);
                return std::nullopt;
            }
            (key == QLatin1String("after") ? rule.afterSeconds : rule.holdSeconds) = *time;
        } else {
            error = QStringLiteral("alarm %1: \"%2\" is none of clear=, after=, hold=, failsafe").arg(rule.name, part);
            return std::nullopt;
        }
    }
    if (rule.clear > rule.threshold) {
        error = QStringLiteral("alarm %1: clear (%2) must not be above the threshold (%3)")
                    .arg(rule.name, AlarmValueText(rule.measure, rule.clear), AlarmValueText(rule.measure, rule.threshold));
        return std::nullopt;
    }
    return rule;
}
