#include "AlarmChange.h"

#include "JsonText.h"

const char *AlarmStateName(AlarmState state)
{
    switch (state) {
    case AlarmState::On: return "ON";
    case AlarmState::Off: return "OFF";
    case AlarmState::Unknown: return "unknown";
    }
    return "";
}

const char *AlarmMeasureName(AlarmMeasure measure)
{
    switch (measure) {
    case AlarmMeasure::Speed: return "speed";
    case AlarmMeasure::Gust: return "gust";
    case AlarmMeasure::Mean2: return "mean2";
    case AlarmMeasure::Mean10: return "mean10";
    case AlarmMeasure::Still: return "still";
    }
    return "";
}

std::optional<AlarmState> AlarmStateNamed(QStringView name)
{
    for (const AlarmState state : {AlarmState::Unknown, AlarmState::Off, AlarmState::On}) {
        if (name == QLatin1StringView(AlarmStateName(state)))
            return state;
    }
    return std::nullopt;
}

std::optional<AlarmMeasure> AlarmMeasureNamed(QStringView name)
{
    for (const AlarmMeasure measure :
         {AlarmMeasure::Speed, AlarmMeasure::Gust, AlarmMeasure::Mean2, AlarmMeasure::Mean10, AlarmMeasure::Still}) {
        if (name == QLatin1StringView(AlarmMeasureName(measure)))
            return measure;
    }
    return std::nullopt;
}

QByteArray AlarmChangeJson(const AlarmChange &change)
{
    return JsonObjectText()
        .text("name", change.name.toUtf8())
        .text("state", QByteArray(AlarmStateName(change.state)))
        .text("time", UtcMillisecondsText(change.time))
        .text("measure", QByteArray(AlarmMeasureName(change.measure)))
        .number("value", change.value, 2)
        .number("threshold", change.threshold, 2)
        .done();
}
