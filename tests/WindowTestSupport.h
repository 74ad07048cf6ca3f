#pragma once

#include "MeterForm.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>

// The process's resident memory in kB, from /proc/self/status.
qint64 residentKilobytes();

// Whether resident memory tells of leaks: under AddressSanitizer freed memory
// waits in a quarantine and the figure grows regardless (LeakSanitizer finds
// leaks there instead).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool residentMemoryShowsLeaks = false;
#else
constexpr bool residentMemoryShowsLeaks = true;
#endif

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
        qint64 closedAt = 0; // ms of the monotonic clock (QDeadlineTimer)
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

// Writes down each new text of a label, with the moment it showed (ms of the
// monotonic clock).
class LabelWatcher : public QObject
{
public:
    explicit LabelWatcher(const QLabel *label);
    struct Change
    {
        qint64 at;
        QString text;
    };
    QList<Change> changes;

private:
    QTimer m_poll;
    const QLabel *m_label;
    QString m_last;
};

// The simulated Port library's trace, as written since the last mark.
class TraceFile
{
public:
    struct Window
    {
        qint64 microseconds;
        int rises;
    };

    explicit TraceFile(QString path);
    void mark();
    // The calls made.
    QStringList lines() const;
    // The counting windows, with their true lengths and the rises in them.
    QList<Window> windows() const;
    // The windows written since the last call (or mark), read from where the
    // last call stopped: a long run does not re-read its whole trace.
    QList<Window> newWindows();
    // The same, without the calls that every measurement cycle makes.
    QStringList linesBesideCycles() const;

private:
    QStringList allLines() const;
    static QList<Window> windowsIn(const QStringList &lines);

    QString m_path;
    qint64 m_offset = 0;
};

// The window on the simulated anemometer, made afresh for each test, with the
// trace of the library's calls.
class WindowFixture
{
public:
    WindowFixture();
    ~WindowFixture();
    void setUp(); // from the test's init()
    void tearDown(); // from its cleanup(): the window gone, the port closed
    void loadAndShow(); // Load, then show; notes when Load began

    MeterForm &form() const { return *m_form; }
    TraceFile &trace() const { return *m_trace; }
    qint64 loadedAt() const { return m_loadedAt; }
    template <typename Control>
    Control *control(const char *name) const
    {
        return m_form->findChild<Control *>(QLatin1String(name));
    }

private:
    std::unique_ptr<MeterForm> m_form;
    std::unique_ptr<TraceFile> m_trace;
    qint64 m_loadedAt = 0;
};
