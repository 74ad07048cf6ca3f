#pragma once

#include <QElapsedTimer>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

// Watches for message boxes, writes down what each showed, and closes each
// with the Return key after it has been open for a given time.
class MessageBoxWatcher : public QObject
{
public:
    struct Shown
    {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };

    explicit MessageBoxWatcher(int holdMilliseconds = 0);
    QList<Shown> shown;
    QStringList texts() const;

private:
    void poll();

    QTimer m_poll;
    const int m_hold;
    QMessageBox *m_open = nullptr;
    QElapsedTimer m_openFor;
};

// The simulated Port library's trace of calls, as written since the last mark.
class TraceFile
{
public:
    explicit TraceFile(QString path);
    void mark();
    QStringList lines() const;
    // The same, without the calls that every measurement cycle makes.
    QStringList linesBesideCycles() const;

private:
    QString m_path;
    qint64 m_offset = 0;
};
