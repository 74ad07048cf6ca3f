// The site report as JSON (the page's and --format json) and as text.
#include "SiteReport.h"

#include "JsonText.h"
#include "RecordFormat.h"

namespace {

QByteArray turbulenceJson(const std::vector<TurbulenceBin> &bins)
{
    std::vector<QByteArray> items;
    for (const TurbulenceBin &bin : bins)
        items.push_back(JsonObjectText()
                            .number("speed", bin.speed)
                            .number("blocks", bin.blocks)
                            .number("meanSpeed", bin.meanSpeed, 2)
                            .number("meanSigma", bin.meanSigma, 3)
                            .number("sigmaSpread", bin.sigmaSpread, 3)
                            .number("meanTi", bin.meanTi, 4)
                            .number("representativeTi", bin.representativeTi, 4)
                            .done());
    return JsonArrayText(items);
}

QByteArray energyJson(const std::optional<SiteEnergy> &energy)
{
    if (!energy)
        return "null";
    return JsonObjectText()
        .text("turbine", energy->turbine.toUtf8())
        .number("ratedPower", energy->ratedPower, 2)
        .number("hubFactor", energy->hubFactor, 4)
        .number("hubMean", energy->hubMean, 2)
        .number("measuredKwh", energy->measuredKwh, 0)
        .number("weibullKwh", energy->weibullKwh, 0)
        .number("measuredCapacityFactor", energy->measuredCapacityFactor, 4)
        .number("weibullCapacityFactor", energy->weibullCapacityFactor, 4)
        .done();
}

QString optionalText(const std::optional<double> &value, int decimals, const QString &unit = {})
{
    return value ? QString::number(*value, 'f', decimals) + unit : QStringLiteral("-");
}

} // namespace

QByteArray SiteReportJson(const SiteReport &report)
{
    JsonObjectText flags;
    for (std::size_t i = 0; i < std::size(allQualityFlags); ++i)
        flags.number(QualityFlagName(allQualityFlags[i]), report.flagged[i]);
    std::vector<QByteArray> histogram, notes;
    for (const int64_t count : report.gustFactorHistogram)
        histogram.push_back(QByteArray::number(count));
    for (const QString &note : report.notes)
        notes.push_back(JsonStringText(note.toUtf8()));
    const QByteArray weibull = report.weibull
        ? JsonObjectText().number("k", report.weibull->k, 3).number("c", report.weibull->c, 3).done()
        : QByteArray("null");
    const auto text = [](const QString &value) {
        return value.isEmpty() ? std::nullopt : std::optional<QByteArray>(value.toUtf8());
    };
    return JsonObjectText()
        .text("from", UtcTimeText(report.from))
        .text("to", UtcTimeText(report.to))
        .number("blocks", report.blocks)
        .number("validBlocks", report.validBlocks)
        .number("measuredSeconds", report.measuredSeconds)
        .number("availability", report.availability, 4)
        .json("flags", flags.done())
        .number("mean", report.mean, 3)
        .json("weibull", weibull)
        .number("powerDensity", report.powerDensity, 1)
        .text("iecClass", text(report.iecClass))
        .json("turbulence", turbulenceJson(report.turbulence))
        .text("turbulenceCategory", text(report.turbulenceCategory))
        .json("gustFactor", JsonObjectText()
                                .number("mean", report.gustFactorMean, 3)
                                .number("median", report.gustFactorMedian, 3)
                                .number("p90", report.gustFactor90, 3)
                                .json("histogram", JsonArrayText(histogram))
                                .done())
        .json("energy", energyJson(report.energy))
        .json("notes", JsonArrayText(notes))
        .done();
}

QString SiteReportText(const SiteReport &report)
{
    QString text;
    const auto line = [&text](const QString &name, const QString &value) {
        text += QStringLiteral("%1  %2\n").arg(name, -22).arg(value);
    };
    line(QStringLiteral("span"), QStringLiteral("%1 to %2 (UTC)").arg(QString::fromLatin1(UtcTimeText(report.from)),
                                                                         QString::fromLatin1(UtcTimeText(report.to))));
    line(QStringLiteral("availability"), QStringLiteral("%1 % of the span's seconds measured; %2 of %3 ten-minute blocks valid")
                                              .arg(report.availability * 100, 0, 'f', 1)
                                              .arg(report.validBlocks)
                                              .arg(report.blocks));
    QStringList flagged;
    for (std::size_t i = 0; i < std::size(allQualityFlags); ++i) {
        if (report.flagged[i] > 0)
            flagged << QStringLiteral("%1 %2").arg(QLatin1String(QualityFlagName(allQualityFlags[i]))).arg(report.flagged[i]);
    }
    line(QStringLiteral("flagged blocks"), flagged.isEmpty() ? QStringLiteral("none") : flagged.join(QStringLiteral(", ")));
    line(QStringLiteral("mean speed"), optionalText(report.mean, 2, QStringLiteral(" m/s")));
    line(QStringLiteral("Weibull"), report.weibull ? QStringLiteral("k %1, c %2 m/s").arg(report.weibull->k, 0, 'f', 2).arg(report.weibull->c, 0, 'f', 2)
                                                   : QStringLiteral("-"));
    line(QStringLiteral("power density"), optionalText(report.powerDensity, 0, QStringLiteral(" W/m²")));
    line(report.energy ? QStringLiteral("IEC class (hub mean)") : QStringLiteral("IEC class (mean)"),
         report.iecClass.isEmpty() ? QStringLiteral("-") : report.iecClass);
    line(QStringLiteral("turbulence category"), report.turbulenceCategory.isEmpty()
                                                     ? QStringLiteral("not assessed (no bin from 5 m/s with 30 blocks)")
                                                     : report.turbulenceCategory);
    line(QStringLiteral("gust factor"), report.gustFactorMean
                                            ? QStringLiteral("mean %1, median %2, 90 % %3 (blocks from 3 m/s)")
                                                  .arg(*report.gustFactorMean, 0, 'f', 2)
                                                  .arg(*report.gustFactorMedian, 0, 'f', 2)
                                                  .arg(*report.gustFactor90, 0, 'f', 2)
                                            : QStringLiteral("-"));
    if (!report.turbulence.empty()) {
        text += QStringLiteral("\nspeed  blocks  mean σ  SD σ   mean TI  TI 90 %\n");
        for (const TurbulenceBin &bin : report.turbulence)
            text += QStringLiteral("%1  %2  %3  %4  %5  %6\n")
                        .arg(bin.speed, 5)
                        .arg(bin.blocks, 6)
                        .arg(bin.meanSigma, 6, 'f', 2)
                        .arg(bin.sigmaSpread, 5, 'f', 2)
                        .arg(bin.meanTi, 7, 'f', 3)
                        .arg(bin.representativeTi, 7, 'f', 3);
    }
    if (report.energy) {
        const SiteEnergy &energy = *report.energy;
        text += QLatin1Char('\n');
        line(QStringLiteral("turbine"), QStringLiteral("%1 (%2 kW)").arg(energy.turbine).arg(energy.ratedPower, 0, 'g', 4));
        line(QStringLiteral("hub mean"), QStringLiteral("%1 m/s (the measured x %2)").arg(energy.hubMean, 0, 'f', 2).arg(energy.hubFactor, 0, 'f', 3));
        line(QStringLiteral("yearly energy"), QStringLiteral("%1 kWh from the measured distribution, %2 kWh from the Weibull")
                                                   .arg(energy.measuredKwh, 0, 'f', 0)
                                                   .arg(energy.weibullKwh, 0, 'f', 0));
        line(QStringLiteral("capacity factor"), QStringLiteral("%1 %, %2 %")
                                                     .arg(energy.measuredCapacityFactor * 100, 0, 'f', 1)
                                                     .arg(energy.weibullCapacityFactor * 100, 0, 'f', 1));
    }
    for (const QString &note : report.notes)
        text += QStringLiteral("\nnote: %1").arg(note);
    if (!report.notes.isEmpty())
        text += QLatin1Char('\n');
    return text;
}
