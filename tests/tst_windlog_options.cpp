// windlog's command line: every option, its defaults and the values it
// refuses.
#include "Options.h"

#include <QTest>

class WindlogOptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
};

void WindlogOptionsTest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("settings"); // every/format/port/factor/output, or a part of the error

    using A = CommandLine::Action;
    QTest::newRow("defaults") << QStringList{} << int(A::Record) << "60/0/0/0.5/";
    QTest::newRow("all set") << QStringList{"--every", "1", "--format", "jsonl", "--port", "COM1", "--factor",
                                            "0.765", "--output", "wind.jsonl"}
                             << int(A::Record) << "1/1/1/0.765/wind.jsonl";
    QTest::newRow("with =") << QStringList{"--every=300", "--port=COM2"} << int(A::Record) << "300/0/2/0.5/";
    QTest::newRow("help") << QStringList{"--help"} << int(A::Help) << "";
    QTest::newRow("version") << QStringList{"--version"} << int(A::Version) << "";
    QTest::newRow("unknown option") << QStringList{"--speed"} << int(A::UsageError) << "speed";
    QTest::newRow("an argument") << QStringList{"wind.csv"} << int(A::UsageError) << "wind.csv";
    QTest::newRow("every 0") << QStringList{"--every", "0"} << int(A::UsageError) << "--every";
    QTest::newRow("every not whole") << QStringList{"--every", "1.5"} << int(A::UsageError) << "--every";
    QTest::newRow("every too long") << QStringList{"--every", "86401"} << int(A::UsageError) << "--every";
    QTest::newRow("every missing value") << QStringList{"--every"} << int(A::UsageError) << "every";
    QTest::newRow("factor 0") << QStringList{"--factor", "0"} << int(A::UsageError) << "--factor";
    QTest::newRow("factor negative") << QStringList{"--factor", "-0.5"} << int(A::UsageError) << "--factor";
    QTest::newRow("factor infinite") << QStringList{"--factor", "inf"} << int(A::UsageError) << "--factor";
    QTest::newRow("factor not a number") << QStringList{"--factor", "nan"} << int(A::UsageError) << "--factor";
    QTest::newRow("factor with comma") << QStringList{"--factor", "0,5"} << int(A::UsageError) << "--factor";
    QTest::newRow("format") << QStringList{"--format", "json"} << int(A::UsageError) << "--format";
    QTest::newRow("port") << QStringList{"--port", "COM3"} << int(A::UsageError) << "--port";
    QTest::newRow("port lower case") << QStringList{"--port", "com1"} << int(A::UsageError) << "--port";
    QTest::newRow("output empty") << QStringList{"--output", ""} << int(A::UsageError) << "--output";
}

void WindlogOptionsTest::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, settings);
    const CommandLine parsed = ParseCommandLine(QStringList{"windlog"} + arguments);
    QCOMPARE(int(parsed.action), action);
    if (parsed.action == CommandLine::Action::UsageError) {
        QVERIFY2(parsed.error.contains(settings), qPrintable(parsed.error));
    } else if (parsed.action == CommandLine::Action::Record) {
        const RecorderOptions &o = parsed.options;
        QCOMPARE(QStringLiteral("%1/%2/%3/%4/%5").arg(o.every).arg(int(o.format)).arg(o.port).arg(o.factor).arg(o.output),
                 settings);
    }
}

QTEST_GUILESS_MAIN(WindlogOptionsTest)
#include "tst_windlog_options.moc"
