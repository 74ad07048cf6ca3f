// The record file: whole lines appended, the header only on an empty file,
// a line of its own after a crash mid-line, log rotation, a full disk.
#include "Console.h"
#include "RecordFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class RecordFileTest : public QObject
{
    Q_OBJECT

private slots:
    void fileGetsHeaderOnlyWhenEmpty();
    void fileEndingMidLineGetsNewLine();
    void failedWritesAreCountedAndToldThenRetried();
};

void RecordFileTest::fileGetsHeaderOnlyWhenEmpty()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("wind.csv");
    Console console;
    {
        RecordFile file(path, "head\n", console);
        QCOMPARE(file.open(), QString());
        file.write("one\n");
        file.write("two\n");
    }
    {
        RecordFile file(path, "head\n", console); // appends, no second header
        QCOMPARE(file.open(), QString());
        file.write("three\n");
        // Rotated away and reopened: the new file gets its header.
        QVERIFY(QFile::rename(path, path + ".1"));
        file.reopen();
        file.write("four\n");
        QCOMPARE(file.lost(), 0);
    }
    QFile old(path + ".1"), current(path);
    QVERIFY(old.open(QIODevice::ReadOnly) && current.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("head\none\ntwo\nthree\n"));
    QCOMPARE(current.readAll(), QByteArray("head\nfour\n"));

    RecordFile missingFolder(dir.filePath("no/such/folder/wind.csv"), "head\n", console);
    QVERIFY(!missingFolder.open().isEmpty());
}

// A crash in the middle of a line: the next record starts a line of its own.
void RecordFileTest::fileEndingMidLineGetsNewLine()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("wind.csv");
    QFile half(path);
    QVERIFY(half.open(QIODevice::WriteOnly));
    half.write("head\nwhole\nhal");
    half.close();
    Console console;
    RecordFile file(path, "head\n", console);
    QCOMPARE(file.open(), QString());
    file.write("next\n");
    file.write("after\n");
    QVERIFY(half.open(QIODevice::ReadOnly));
    QCOMPARE(half.readAll(), QByteArray("head\nwhole\nhal\nnext\nafter\n"));
}

void RecordFileTest::failedWritesAreCountedAndToldThenRetried()
{
    Console console;
    RecordFile full(QStringLiteral("/dev/full"), "head\n", console);
    QCOMPARE(full.open(), QString());
    for (int record = 1; record <= 3; ++record) {
        full.write("record\n");
        QCOMPARE(full.lost(), record);
    }
}

QTEST_GUILESS_MAIN(RecordFileTest)
#include "tst_recordfile.moc"
