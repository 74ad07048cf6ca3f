#include "WindowTestSupport.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>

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
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &press);
    }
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
