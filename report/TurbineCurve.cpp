#include "TurbineCurve.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

double TurbineCurve::ratedPower() const
{
    double rated = 0;
    for (const Point &point : points)
        rated = std::max(rated, point.power);
    return rated;
}

std::optional<TurbineCurve> ReadTurbineCurve(const QString &path, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("can't read the turbine's curve %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    TurbineCurve curve;
    curve.name = QFileInfo(path).completeBaseName();
    int lineNumber = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        ++lineNumber;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> fields = line.split(',');
        bool speedOk = false, powerOk = false;
        const double speed = fields.size() == 2 ? fields[0].trimmed().toDouble(&speedOk) : 0;
        const double power = fields.size() == 2 ? fields[1].trimmed().toDouble(&powerOk) : 0;
        if (!speedOk && !powerOk && curve.points.empty() && fields.size() == 2)
            continue; // the columns' names
        const bool rising = curve.points.empty() || speed > curve.points.back().speed;
        if (!speedOk || !powerOk || !std::isfinite(speed) || !std::isfinite(power) || speed < 0 || power < 0 || speed > 100
            || !rising) {
            error = QStringLiteral("%1, line %2: a point is a speed in m/s and a power in kW, the speeds rising, "
                                   "such as 5,0.85; not '%3'")
                        .arg(path)
                        .arg(lineNumber)
                        .arg(QString::fromUtf8(line));
            return std::nullopt;
        }
        curve.points.push_back({speed, power});
    }
    if (curve.points.size() < 2 || curve.ratedPower() <= 0) {
        error = QStringLiteral("%1 holds no power curve: at least two points, some power among them").arg(path);
        return std::nullopt;
    }
    return curve;
}
