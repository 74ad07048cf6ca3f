#pragma once

#include "WindStatistics.h"

#include <QByteArray>
#include <QRectF>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The words of a picture's key, in the language of the page that shows it.
struct PlotKey
{
    QString mean = QStringLiteral("mean");
    QString band = QStringLiteral("lull to gust (3 s)");

    static PlotKey czech() { return {QStringLiteral("průměr"), QStringLiteral("od utišení po náraz (3 s)")}; }
};

// A picture of recorded wind: the mean as a line, the gust-to-lull range as a
// band behind it, m/s on the left and km/h on the right, the Beaufort numbers
// as faint bands, and gaps where nothing was measured. The records are
// gathered into one column a pixel as they come, so that memory follows the
// picture's width, not the number of records.
class WindPlot
{
public:
    // The picture's size and the span of time it shows (seconds since 1970).
    WindPlot(QSize size, int64_t from, int64_t to);

    // The records in the order of the file.
    void add(const WindRecord &record);
    // The picture as an SVG document, at its size, its key in `key`'s words.
    QByteArray svg(const QString &title, const PlotKey &key = PlotKey()) const;

    // The size at which the picture is drawn as designed; larger sizes scale
    // it up (twice as large reads well on a high-DPI screen).
    static constexpr QSize designSize{1200, 500};

private:
    struct Column
    {
        double speedSeconds = 0; // mean x seconds, summed
        int seconds = 0;
        double gust = 0;
        double lull = 0;
        bool hasData = false;
        bool brokenBefore = false; // no line from the column before
    };

    double scale() const;
    QRectF area() const;
    double xFor(int64_t time) const;
    double maxSpeed() const;

    QSize m_size;
    int64_t m_from, m_to;
    std::vector<Column> m_columns;
    std::optional<WindRecord> m_previous;
};
