#include "QualityRoom.h"

#include "Calibration.h"

namespace {

// One bound: its option, what it is, and the values it may take.
struct Bound
{
    const char *name;
    const char *valueName;
    const char *help; // "%1" is the default
    double QualityBounds::*member;
    double lowest, highest; // exclusive of lowest
    double scale = 1; // from the option's unit to the bound's
};

const Bound bounds[] = {
    {"flag-mean-max", "SPEED", "Flag 'range' a period whose mean is above SPEED m/s (default %1).",
     &QualityBounds::meanMax, 0, 1000},
    {"flag-sigma-max", "SPEED", "Flag 'range' a period whose standard deviation is above SPEED m/s (default %1).",
     &QualityBounds::sigmaMax, 0, 1000},
    {"flag-step", "SPEED", "Flag 'step' a period whose mean is more than SPEED m/s from the one before (default %1).",
     &QualityBounds::stepMax, 0, 1000},
    {"flag-stuck-hours", "HOURS", "Flag 'stuck' the periods whose means have stayed within --flag-stuck-change of "
                                  "each other for HOURS (default %1).",
     &QualityBounds::stuckHours, 0, 8784},
    {"flag-stuck-change", "SPEED", "The change in m/s under which a mean counts as stuck (default %1).",
     &QualityBounds::stuckChange, 0, 10},
    {"flag-seized-hours", "HOURS", "Flag 'stuck' the periods of a calm under --flag-seized-speed that has lasted "
                                   "HOURS: a seized cup (default %1).",
     &QualityBounds::seizedHours, 0, 8784},
    {"flag-seized-speed", "SPEED", "The mean in m/s under which a period counts as calm for --flag-seized-hours "
                                   "(default %1).",
     &QualityBounds::seizedSpeed, 0, 10},
    {"flag-availability", "PERCENT", "Flag 'short' a period with less than PERCENT of its seconds measured "
                                     "(default %1).",
     &QualityBounds::availabilityMin, 0, 100, 0.01},
};

OptionGroup qualityOptions()
{
    const QualityBounds defaults;
    OptionGroup group{QStringLiteral("quality"), QStringLiteral("Quality tests"), {}};
    for (const Bound &bound : bounds)
        group.options.push_back({QLatin1String(bound.name), QLatin1String(bound.valueName),
                                 QString::fromLatin1(bound.help).arg(defaults.*bound.member / bound.scale)});
    return group;
}

RoomReading readQuality(const Settings &settings, Station &station)
{
    if (const QString error = ReadQualityBounds(settings, station.recorder.quality); !error.isEmpty())
        return RoomReading::error(error);
    return {};
}

} // namespace

QString ReadQualityBounds(const Settings &settings, QualityBounds &quality)
{
    for (const Bound &bound : bounds) {
        const QString name = QLatin1String(bound.name);
        if (!settings.isSet(name))
            continue;
        const QString text = settings.value(name);
        const std::optional<double> value = ParseNumber(text);
        if (!value || *value <= bound.lowest || *value > bound.highest)
            return settings.located(name, QStringLiteral("--%1 takes a number above %2 and up to %3, not '%4'")
                                              .arg(name)
                                              .arg(bound.lowest)
                                              .arg(bound.highest)
                                              .arg(text));
        quality.*bound.member = *value * bound.scale;
    }
    return {};
}

const Room QualityRoom{qualityOptions, readQuality};
