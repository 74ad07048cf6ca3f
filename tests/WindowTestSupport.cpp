#include "WindowTestSupport.h"

#include "Module1.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTest>

qint64 residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

MessageBoxWatcher::MessageBoxWatcher(int holdMilliseconds)
    : m_hold(holdMilliseconds)
{
    connect(&m_poll, &QTimer::timeout, this, &MessageBoxWatcher::poll);
    m_poll.start(5);
}

QStringList MessageBoxWatcher::texts() const
{
    QStringList texts;
    for (const Shown &box : shown)
        texts << box.text;
    return texts;
}

void MessageBoxWatcher::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (box != m_open && box) {
        shown.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
        m_openFor.start();
    }
    m_open = box;
    if (box && m_openFor.elapsed() >= m_hold) {
        // As a user would: Return closes the box through its default button.
        shown.last().closedAt = QDeadlineTimer::current().deadline();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &press);
    }
}

LabelWatcher::LabelWatcher(const QLabel *label)
    : m_label(label)
    , m_last(label->text())
{
    connect(&m_poll, &QTimer::timeout, this, [this] {
        if (m_label->text() != m_last) {
            m_last = m_label->text();
            changes.append({QDeadlineTimer::current().deadline(), m_last});
        }
    });
    m_poll.start(2);
}

TraceFile::TraceFile(QString path)
    : m_path(std::move(path))
{
    mark();
}

void TraceFile::mark()
{
    m_offset = QFile(m_path).size();
}

QStringList TraceFile::lines() const
{
    QStringList calls = allLines();
    calls.removeIf([](const QString &line) { return line.startsWith(QLatin1String("WINDOW ")); });
    return calls;
}

QList<TraceFile::Window> TraceFile::windows() const
{
    return windowsIn(allLines());
}

QList<TraceFile::Window> TraceFile::newWindows()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(m_offset))
        return {};
    const QByteArray added = file.readAll();
    const qsizetype complete = added.lastIndexOf('\n') + 1; // a line being written waits
    m_offset += complete;
    return windowsIn(QString::fromLatin1(added.left(complete)).split(QLatin1Char('\n'), Qt::SkipEmptyParts));
}

QList<TraceFile::Window> TraceFile::windowsIn(const QStringList &lines)
{
    QList<Window> windows;
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char(' '));
        if (fields.size() >= 3 && fields[0] == QLatin1String("WINDOW"))
            windows.append({fields[1].toLongLong(), fields[2].toInt()});
    }
    return windows;
}

QStringList TraceFile::allLines() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    file.seek(m_offset);
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList TraceFile::linesBesideCycles() const
{
    QStringList kept = lines();
    kept.removeIf([](const QString &line) {
        return line.startsWith(QLatin1String("REALTIME")) || line == QLatin1String("TIMEINIT");
    });
    return kept;
}

WindowFixture::WindowFixture() = default;
WindowFixture::~WindowFixture() = default;

void WindowFixture::setUp()
{
    QApplication::setApplicationDisplayName(QStringLiteral("Dravmo PALVINOR"));
    m_trace = std::make_unique<TraceFile>(qEnvironmentVariable("PORTSIM_TRACE"));
    m_form = std::make_unique<MeterForm>(Module1::entries());
}

void WindowFixture::tearDown()
{
    m_form.reset();
    Module1::entries().CLOSECOM();
    for (const char *name : {"PORTSIM_COM1", "PORTSIM_COM2", "PORTSIM_WIND", "PORTSIM_UNPLUG_AFTER_MS"})
        qunsetenv(name);
}

void WindowFixture::loadAndShow()
{
    m_loadedAt = QDeadlineTimer::current().deadline();
    m_form->load();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}
