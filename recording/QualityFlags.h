#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>

// What the quality tests found of a period, as a set: none when it passed
// them all. A flag marks a value; it never takes it out of the records.
enum class QualityFlag : uint16_t {
    Range = 1 << 0, // the mean or σ outside its plausible bounds
    Step = 1 << 1, // a jump from the mean before it beyond a bound: a spike
    Stuck = 1 << 2, // a mean that hasn't moved for hours: a frozen reading or a seized cup
    Relation = 1 << 3, // the gust below the mean, or the lull above it
    Short = 1 << 4, // too few of its seconds measured: a gap
    HeldUp = 1 << 5, // counting was held up in some of its seconds
    Implausible = 1 << 6, // some of its windows were faster than the sensor turns, and left out
};
using QualityFlags = uint16_t;

constexpr QualityFlags operator|(QualityFlag a, QualityFlag b)
{
    return QualityFlags(uint16_t(a) | uint16_t(b));
}
constexpr bool HasFlag(QualityFlags flags, QualityFlag flag)
{
    return (flags & uint16_t(flag)) != 0;
}
constexpr void SetFlag(QualityFlags &flags, QualityFlag flag)
{
    flags |= uint16_t(flag);
}

// The flags' names in their fixed order, apart by spaces: "step stuck"; empty
// for none.
QByteArray QualityFlagsText(QualityFlags flags);
// A text of names apart by spaces read back; nothing when a name isn't one.
std::optional<QualityFlags> ParseQualityFlags(QByteArrayView text);
// One flag's name: "range", "step", "stuck", "relation", "short", "held-up"
// or "implausible".
const char *QualityFlagName(QualityFlag flag);
// Every flag, in the order they are written.
constexpr QualityFlag allQualityFlags[] = {QualityFlag::Range,    QualityFlag::Step,  QualityFlag::Stuck,
                                           QualityFlag::Relation, QualityFlag::Short, QualityFlag::HeldUp,
                                           QualityFlag::Implausible};
