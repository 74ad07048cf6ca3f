#include "WindPlot.h"

#include "SvgWriter.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr Colour meanColour{20, 90, 170};
constexpr Colour bandColour{120, 170, 225, 110};
constexpr Colour gridColour{0, 0, 0, 40};
constexpr Colour beaufortColour{40, 110, 60, 18};
constexpr Colour beaufortTextColour{40, 110, 60, 120};
constexpr Colour black{0, 0, 0};
constexpr Colour white{255, 255, 255};

// The lower limits of Beaufort 1 to 12 in m/s, halfway between the WMO's
// table values (which are given to 0.1 m/s).
constexpr std::array<double, 12> beaufortLimits = {0.25, 1.55, 3.35, 5.45, 7.95, 10.75,
                                                   13.85, 17.15, 20.75, 24.45, 28.45, 32.65};

// A step of 1, 2 or 5 times a power of ten that cuts `range` into at most `parts`.
double niceStep(double range, int parts)
{
    const double rough = range / parts;
    const double power = std::pow(10, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= rough)
            return factor * power;
    }
    return 10 * power;
}

// Clock-time steps for the time axis, in seconds.
int64_t timeStep(int64_t span)
{
    for (int64_t step : {60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800, 604800}) {
        if (span / step <= 12)
            return step;
    }
    return 2419200;
}

} // namespace

WindPlot::WindPlot(QSize size, int64_t from, int64_t to)
    : m_size(size), m_from(from), m_to(std::max(to, from + 1))
{
    m_columns.resize(static_cast<std::size_t>(std::max(1.0, std::ceil(area().width()))));
}

double WindPlot::scale() const
{
    return std::min(double(m_size.width()) / designSize.width(), double(m_size.height()) / designSize.height());
}

QRectF WindPlot::area() const
{
    const double s = scale();
    return QRectF(QPointF(70 * s, 48 * s), QPointF(m_size.width() - 70 * s, m_size.height() - 44 * s));
}

double WindPlot::xFor(int64_t time) const
{
    const QRectF a = area();
    return a.left() + a.width() * double(time - m_from) / double(m_to - m_from);
}

void WindPlot::add(const WindRecord &record)
{
    if (record.time < m_from || record.time > m_to)
        return;
    // A record that measured nothing, or one after a silence longer than two
    // of its periods, breaks the line.
    const bool measured = record.status == WindowStatus::Ok && record.seconds > 0 && record.mean;
    const bool continues = measured && m_previous && m_previous->status == WindowStatus::Ok
        && record.time - m_previous->time <= 2 * std::max(record.seconds, 1) + 1;
    m_previous = record;
    if (!measured)
        return;
    const auto index = std::min(m_columns.size() - 1,
                                static_cast<std::size_t>(std::max(0.0, xFor(record.time) - area().left())));
    Column &column = m_columns[index];
    const double gust = record.gust.value_or(*record.mean), lull = record.lull.value_or(*record.mean);
    column.gust = column.hasData ? std::max(column.gust, gust) : gust;
    column.lull = column.hasData ? std::min(column.lull, lull) : lull;
    column.speedSeconds += *record.mean * record.seconds;
    column.seconds += record.seconds;
    column.brokenBefore = column.brokenBefore || !continues;
    column.hasData = true;
}

double WindPlot::maxSpeed() const
{
    double top = 0;
    for (const Column &column : m_columns)
        top = column.hasData ? std::max(top, column.gust) : top;
    return std::max(5.0, top * 1.1);
}

QByteArray WindPlot::svg(const QString &title, const PlotKey &words) const
{
    const double s = scale();
    const QRectF a = area();
    const double top = maxSpeed();
    auto yFor = [&](double speed) { return a.bottom() - a.height() * speed / top; };
    SvgWriter svg(m_size, title);
    svg.fillRect(QRectF(QPointF(0, 0), QSizeF(m_size)), white);

    // The Beaufort numbers, every other one shaded.
    for (std::size_t number = 0; number <= beaufortLimits.size(); ++number) {
        const double low = number == 0 ? 0 : beaufortLimits[number - 1];
        if (low >= top)
            break;
        const double high = number < beaufortLimits.size() ? std::min(beaufortLimits[number], top) : top;
        const QRectF band(QPointF(a.left(), yFor(high)), QPointF(a.right(), yFor(low)));
        if (number % 2 == 1)
            svg.fillRect(band, beaufortColour);
        if (band.height() >= 12 * s)
            svg.text(QPointF(band.right() - 6 * s, band.center().y()), QStringLiteral("%1 Bft").arg(number), 11 * s,
                     beaufortTextColour, SvgWriter::Anchor::End);
    }

    // Speed scales: m/s on the left, km/h on the right.
    const double step = niceStep(top, 8);
    for (double speed = 0; speed <= top + 1e-9; speed += step) {
        svg.line(QPointF(a.left(), yFor(speed)), QPointF(a.right(), yFor(speed)), gridColour, s);
        svg.text(QPointF(a.left() - 8 * s, yFor(speed)), QString::number(speed), 13 * s, black, SvgWriter::Anchor::End);
    }
    const double kmhStep = niceStep(top * 3.6, 8);
    for (double kmh = 0; kmh <= top * 3.6 + 1e-9; kmh += kmhStep) {
        const double y = yFor(kmh / 3.6);
        svg.line(QPointF(a.right(), y), QPointF(a.right() + 4 * s, y), black, s);
        svg.text(QPointF(a.right() + 8 * s, y), QString::number(kmh), 13 * s, black, SvgWriter::Anchor::Start);
    }
    svg.text(QPointF(16 * s, a.center().y()), QStringLiteral("m/s"), 13 * s, black, SvgWriter::Anchor::Middle, false, -90);
    svg.text(QPointF(m_size.width() - 12 * s, a.center().y()), QStringLiteral("km/h"), 13 * s, black,
             SvgWriter::Anchor::Middle, false, 90);

    // Local clock times along the bottom.
    const int64_t tick = timeStep(m_to - m_from);
    const int64_t offset = QDateTime::fromSecsSinceEpoch(m_from).offsetFromUtc();
    for (int64_t time = (m_from + offset + tick - 1) / tick * tick - offset; time <= m_to; time += tick) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(time);
        const double x = xFor(time);
        svg.line(QPointF(x, a.top()), QPointF(x, a.bottom()), gridColour, s);
        const QString label = tick >= 86400 ? local.toString(QStringLiteral("d.M.")) : local.toString(QStringLiteral("HH:mm"));
        svg.text(QPointF(x, a.bottom() + 13 * s), label, 13 * s, black, SvgWriter::Anchor::Middle);
    }

    // The gust-to-lull band and the mean, column by column, broken at gaps.
    auto xOf = [&a](std::size_t index) { return a.left() + double(index) + 0.5; };
    std::size_t start = 0;
    for (std::size_t i = 0; i <= m_columns.size(); ++i) {
        const bool ends = i == m_columns.size() || (m_columns[i].hasData && m_columns[i].brokenBefore);
        if (ends && i > start) {
            QList<QPointF> band, line;
            for (std::size_t j = start; j < i; ++j) {
                if (m_columns[j].hasData)
                    band.append(QPointF(xOf(j), yFor(m_columns[j].gust)));
            }
            for (std::size_t j = i; j-- > start;) {
                if (m_columns[j].hasData)
                    band.append(QPointF(xOf(j), yFor(m_columns[j].lull)));
            }
            svg.polygon(band, bandColour);
            for (std::size_t j = start; j < i; ++j) {
                const Column &c = m_columns[j];
                if (c.hasData)
                    line.append(QPointF(xOf(j), yFor(c.seconds ? c.speedSeconds / c.seconds : 0)));
            }
            if (!line.isEmpty())
                svg.polyline(line, meanColour, 1.6 * s);
        }
        if (ends)
            start = i;
    }

    svg.strokeRect(a, black, s);

    // Title and key.
    svg.text(QPointF(a.left(), 23 * s), title, 16 * s, black, SvgWriter::Anchor::Start, true);
    const QRectF key(a.right() - 330 * s, 8 * s, 330 * s, 30 * s);
    const double keyY = key.center().y();
    svg.line(QPointF(key.left(), keyY), QPointF(key.left() + 24 * s, keyY), meanColour, 2 * s);
    svg.text(QPointF(key.left() + 30 * s, keyY), words.mean, 13 * s, black, SvgWriter::Anchor::Start);
    svg.fillRect(QRectF(key.left() + 90 * s, keyY - 7 * s, 24 * s, 14 * s), bandColour);
    svg.text(QPointF(key.left() + 120 * s, keyY), words.band, 13 * s, black,
             SvgWriter::Anchor::Start);
    return svg.document();
}
