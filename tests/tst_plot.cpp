// windlog plot: reading records back, and the picture it draws of them.
#include "RecordFileReader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct PlotRun
{
    int exitCode = -1;
    QString errors;
    QString output;
};

PlotRun plot(const QStringList &arguments, const QString &program = QStringLiteral(WINDLOG_PROGRAM))
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TZ", "UTC");
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("DISPLAY");
    process.setProcessEnvironment(environment);
    process.start(program, QStringList{"plot"} + arguments);
    process.waitForFinished(30'000);
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError()),
            QString::fromLocal8Bit(process.readAllStandardOutput())};
}

// Three hours of one-minute records from 06:00 UTC: a steady 4 m/s, gusts to
// 6, lulls to 2, with the adapter pulled from 07:00 to 08:00.
QByteArray threeHours(bool json)
{
    QByteArray text = json ? QByteArray() : QByteArray("time,status,seconds,pulses,mean,gust,lull,mean2,mean10,beaufort\n");
    const QDateTime start(QDate(2026, 12, 13), QTime(6, 0), Qt::UTC);
    for (int minute = 1; minute <= 180; ++minute) {
        const QByteArray time = start.addSecs(60 * minute).toString(Qt::ISODate).toLatin1();
        const bool gone = minute > 60 && minute <= 120;
        if (json) {
            text += gone ? "{\"time\": \"" + time + "\", \"status\": \"gone\", \"seconds\": 0, \"pulses\": 0, \"mean\": null, "
                           "\"gust\": null, \"lull\": null, \"mean2\": null, \"mean10\": null, \"beaufort\": null}\n"
                         : "{\"time\": \"" + time + "\", \"status\": \"ok\", \"seconds\": 60, \"pulses\": 480, \"mean\": 4.00, "
                           "\"gust\": 6.00, \"lull\": 2.00, \"mean2\": 4.00, \"mean10\": null, \"beaufort\": null}\n";
        } else {
            text += time + (gone ? ",gone,0,0,,,,,,\n" : ",ok,60,480,4.00,6.00,2.00,4.00,,\n");
        }
    }
    return text;
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return file.fileName();
}

// Pixels of the mean's line colour in a column of the picture.
int lineColourIn(const QImage &image, int x)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QColor colour = image.pixelColor(x, y);
        count += colour.blue() > 150 && colour.red() < 60 && colour.green() < 120 ? 1 : 0;
    }
    return count;
}

} // namespace

class WindlogPlotTest : public QObject
{
    Q_OBJECT

private slots:
    void readsRecordLines_data();
    void readsRecordLines();
    void drawsGapsAndBothFormatsAlike();
    void svgAndSpan();
    void badInput_data();
    void badInput();
    void pngNeedsItsHelper();
    void overwritesOnlyPictures();
};

void WindlogPlotTest::readsRecordLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("record");
    QTest::addColumn<bool>("bad");
    QTest::addColumn<QString>("read"); // time/ok/seconds/mean/gust/lull

    QTest::newRow("csv") << QByteArray("2026-12-13T15:01:00Z,ok,60,433,3.61,5.17,2.50,3.40,4.12,3\n") << true << false
                         << "1797174060/1/60/3.61/5.17/2.5";
    QTest::newRow("csv, no sensor") << QByteArray("2026-12-13T15:01:00Z,gone,0,0,,,,,,") << true << false
                                    << "1797174060/0/0/-/-/-";
    QTest::newRow("json") << QByteArray("{\"time\": \"2026-12-13T15:01:00Z\", \"status\": \"ok\", \"seconds\": 60, "
                                        "\"pulses\": 433, \"mean\": 3.61, \"gust\": null, \"lull\": null, \"mean2\": "
                                        "null, \"mean10\": null, \"beaufort\": null}")
                          << true << false << "1797174060/1/60/3.61/-/-";
    QTest::newRow("header") << QByteArray("time,status,seconds,pulses,mean,gust,lull,mean2,mean10,beaufort") << false
                            << false << "";
    QTest::newRow("empty") << QByteArray("\n") << false << false << "";
    QTest::newRow("cut short") << QByteArray("2026-12-13T15:01:00Z,ok,60,433,3.6") << false << true << "";
    QTest::newRow("local time") << QByteArray("2026-12-13T15:01:00,ok,60,433,3.61,5.17,2.50,3.40,4.12,3") << false
                                << true << "";
    QTest::newRow("unknown status") << QByteArray("2026-12-13T15:01:00Z,fine,60,433,3.61,5.17,2.50,3.40,4.12,3")
                                    << false << true << "";
    QTest::newRow("negative speed") << QByteArray("2026-12-13T15:01:00Z,ok,60,433,-3.61,5.17,2.50,3.40,4.12,3")
                                    << false << true << "";
    QTest::newRow("not a number") << QByteArray("2026-12-13T15:01:00Z,ok,60,433,nan,5.17,2.50,3.40,4.12,3") << false
                                  << true << "";
    QTest::newRow("broken json") << QByteArray("{\"time\": \"2026-12-13T15:01:00Z\", \"status\": \"ok\"") << false
                                 << true << "";
    QTest::newRow("json, speed as text") << QByteArray("{\"time\": \"2026-12-13T15:01:00Z\", \"status\": \"ok\", "
                                                       "\"seconds\": 60, \"mean\": \"3.61\"}")
                                         << false << true << "";
}

void WindlogPlotTest::readsRecordLines()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, record);
    QFETCH(bool, bad);
    QFETCH(QString, read);
    bool isBad = false;
    const auto result = ReadRecordLine(line, isBad);
    QCOMPARE(result.has_value(), record);
    QCOMPARE(isBad, bad);
    if (result) {
        auto speed = [](const std::optional<double> &value) { return value ? QString::number(*value) : QStringLiteral("-"); };
        QCOMPARE(QStringLiteral("%1/%2/%3/%4/%5/%6").arg(result->time).arg(result->status == WindowStatus::Ok).arg(result->seconds)
                     .arg(speed(result->mean), speed(result->gust), speed(result->lull)),
                 read);
    }
}

void WindlogPlotTest::drawsGapsAndBothFormatsAlike()
{
    QTemporaryDir dir;
    const QString csv = writeFile(dir, "wind.csv", threeHours(false) + "this is no record\n");
    const QString jsonl = writeFile(dir, "wind.csv.jsonl", threeHours(true));
    const PlotRun fromCsv = plot({csv, "-o", dir.filePath("csv.png")});
    QCOMPARE(fromCsv.exitCode, 0);
    QVERIFY2(fromCsv.errors.contains("1 line(s) of " + csv + " were not records"), qPrintable(fromCsv.errors));
    QCOMPARE(plot({jsonl, "-o", dir.filePath("jsonl.png")}).exitCode, 0);

    const QImage image(dir.filePath("csv.png"));
    QCOMPARE(image.size(), QSize(1200, 500));
    // Recognised by content: the same records draw the same picture, but
    // for the title, which names the file.
    QImage other(dir.filePath("jsonl.png"));
    QCOMPARE(other.size(), image.size());
    QCOMPARE(other.copy(0, 40, 1200, 460), image.copy(0, 40, 1200, 460));
    // And a file as logrotate compressed it.
    const QString rotated = writeFile(dir, "wind.csv.1", threeHours(false) + "this is no record\n");
    QCOMPARE(QProcess::execute("gzip", {rotated}), 0);
    QCOMPARE(plot({rotated + ".gz", "-o", dir.filePath("gz.png")}).exitCode, 0);
    QCOMPARE(QImage(dir.filePath("gz.png")).copy(0, 40, 1200, 460), image.copy(0, 40, 1200, 460));

    // The plot area runs from x = 70 to 1130 for 06:01 to 09:00.
    auto xAt = [](double minutes) { return static_cast<int>(70 + 1060 * (minutes - 1) / 179); };
    QVERIFY(lineColourIn(image, xAt(30)) > 0);
    QVERIFY(lineColourIn(image, xAt(150)) > 0);
    for (double minute = 63; minute <= 118; minute += 5)
        QCOMPARE(lineColourIn(image, xAt(minute)), 0); // nothing across the pulled adapter

    QCOMPARE(plot({csv, "-o", dir.filePath("large.png"), "--size", "2400x1000"}).exitCode, 0);
    QCOMPARE(QImage(dir.filePath("large.png")).size(), QSize(2400, 1000));
}

void WindlogPlotTest::svgAndSpan()
{
    QTemporaryDir dir;
    const QString csv = writeFile(dir, "wind.csv", threeHours(false));
    QCOMPARE(plot({csv, "-o", dir.filePath("wind.svg"), "--since", "2026-12-13T08:30Z", "--until",
                   "2026-12-13T09:00:00Z"})
                 .exitCode,
             0);
    QFile svg(dir.filePath("wind.svg"));
    QVERIFY(svg.open(QIODevice::ReadOnly));
    const QByteArray text = svg.readAll();
    QVERIFY(text.contains("<svg"));
    QVERIFY(text.contains("wind.csv, 2026-12-13 08:30 to 2026-12-13 09:00"));
    QVERIFY(text.contains("08:40")); // a clock time on the axis
    QVERIFY(text.contains("km/h"));

    // A title of the user's own, in place of the file's name.
    QCOMPARE(plot({csv, "-o", dir.filePath("titled.svg"), "--title", "Wind at the slipway & co"}).exitCode, 0);
    QFile titled(dir.filePath("titled.svg"));
    QVERIFY(titled.open(QIODevice::ReadOnly));
    const QByteArray titledText = titled.readAll();
    QVERIFY(titledText.contains("Wind at the slipway &amp; co"));
    QVERIFY(!titledText.contains("wind.csv"));
}

void WindlogPlotTest::badInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("mention");

    QTest::newRow("missing file") << QStringList{"missing.csv"} << QByteArray() << 1 << "can't read";
    QTest::newRow("no record") << QStringList{"LOG"} << QByteArray("time,status\nhello\n") << 1 << "has no windlog record";
    QTest::newRow("none in the span") << QStringList{"LOG", "--since", "2030-01-01"} << threeHours(false) << 1
                                      << "in that span";
    QTest::newRow("other picture type") << QStringList{"LOG", "-o", "wind.jpg"} << threeHours(false) << 2 << ".png or .svg";
    QTest::newRow("bad size") << QStringList{"LOG", "--size", "12x5"} << threeHours(false) << 2 << "--size";
    QTest::newRow("bad time") << QStringList{"LOG", "--until", "noon"} << threeHours(false) << 2 << "--until";
    QTest::newRow("no file given") << QStringList{} << QByteArray() << 2 << "give one record file";
    QTest::newRow("a misspelt option") << QStringList{"LOG", "--sinse", "2026-12-13"} << threeHours(false) << 2
                                       << "unknown option '--sinse'; did you mean '--since'?";
}

void WindlogPlotTest::badInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, content);
    QFETCH(int, exitCode);
    QFETCH(QString, mention);
    QTemporaryDir dir;
    const QString log = writeFile(dir, "wind.csv", content);
    arguments.replaceInStrings(QRegularExpression("^LOG$"), log);
    if (!arguments.contains("-o"))
        arguments << "-o" << dir.filePath("wind.png");
    const PlotRun run = plot(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.errors.startsWith("windlog plot: ") && run.errors.contains(mention), qPrintable(run.errors));
    QVERIFY(!QFile::exists(dir.filePath("wind.png")));
}

// A windlog without windlog-png beside it (a headless machine without
// windmeter) draws SVG beside the PNG asked for, once told why, and says
// what it wrote.
void WindlogPlotTest::pngNeedsItsHelper()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("bin"));
    const QString alone = dir.filePath("bin/windlog");
    QVERIFY(QFile::copy(QStringLiteral(WINDLOG_PROGRAM), alone));
    const QString log = writeFile(dir, "wind.csv", threeHours(false));
    const PlotRun png = plot({log, "-o", dir.filePath("wind.png")}, alone);
    QCOMPARE(png.exitCode, 0);
    QCOMPARE(png.errors, QStringLiteral("windlog plot: PNG pictures are drawn by windlog-png, which comes with "
                                        "windmeter and isn't installed here; drawing an SVG picture instead\n"));
    QCOMPARE(png.output, "windlog plot: wrote " + dir.filePath("wind.svg") + "\n");
    QVERIFY(!QFile::exists(dir.filePath("wind.png")));
    QFile svg(dir.filePath("wind.svg"));
    QVERIFY(svg.open(QIODevice::ReadOnly) && svg.readAll().contains("<svg"));
    // Drawn again over its own picture, as a daily job would.
    QCOMPARE(plot({log, "-o", dir.filePath("wind.svg")}, alone).exitCode, 0);
}

// A picture is drawn over a picture, never over another file (a record file
// named after -o by mistake).
void WindlogPlotTest::overwritesOnlyPictures()
{
    QTemporaryDir dir;
    const QString log = writeFile(dir, "wind.csv", threeHours(false));
    const QString png = dir.filePath("day.png");
    const PlotRun first = plot({log, "-o", png});
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(first.output, "windlog plot: wrote " + png + "\n");
    QCOMPARE(plot({log, "-o", png}).exitCode, 0);
    for (const char *name : {"records.svg", "records.png"}) {
        const QString notPicture = writeFile(dir, name, threeHours(false));
        const PlotRun refused = plot({log, "-o", notPicture});
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(refused.errors, "windlog plot: won't write over " + notPicture + ": it isn't a picture (name another with -o)\n");
        QFile kept(notPicture);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), threeHours(false));
    }
}

QTEST_GUILESS_MAIN(WindlogPlotTest)
#include "tst_plot.moc"
