#include "QualityFlags.h"

#include <QByteArrayList>

const char *QualityFlagName(QualityFlag flag)
{
    switch (flag) {
    case QualityFlag::Range:
        return "range";
    case QualityFlag::Step:
        return "step";
    case QualityFlag::Stuck:
        return "stuck";
    case QualityFlag::Relation:
        return "relation";
    case QualityFlag::Short:
        return "short";
    case QualityFlag::HeldUp:
        return "held-up";
    case QualityFlag::Implausible:
        return "implausible";
    }
    return "?";
}

QByteArray QualityFlagsText(QualityFlags flags)
{
    QByteArray text;
    for (const QualityFlag flag : allQualityFlags) {
        if (HasFlag(flags, flag))
            text += (text.isEmpty() ? "" : " ") + QByteArray(QualityFlagName(flag));
    }
    return text;
}

std::optional<QualityFlags> ParseQualityFlags(QByteArrayView text)
{
    QualityFlags flags = 0;
    for (const QByteArray &name : text.toByteArray().split(' ')) {
        if (name.isEmpty())
            continue;
        bool known = false;
        for (const QualityFlag flag : allQualityFlags) {
            if (name == QualityFlagName(flag)) {
                SetFlag(flags, flag);
                known = true;
            }
        }
        if (!known)
            return std::nullopt;
    }
    return flags;
}
