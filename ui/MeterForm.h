#pragma once

#include "PortEntries.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QRadioButton;
class QTimer;

// The program's one window: the two speeds in large type, the choice between
// COM1 and COM2, and the button that ends the measuring. Its timer runs a
// measurement cycle every 1.5 s.
class MeterForm : public QWidget
{
    Q_OBJECT

public:
    explicit MeterForm(const PortEntries &port, QWidget *parent = nullptr);

    // The window's Load: opens the port (COM2, else COM1) and powers the
    // sensor, before the window shows.
    void load();

protected:
    // The window's Unload: the sensor lines off and the port closed.
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls();
    void placeControls();
    void connectEvents();

    void measure();
    void switchPort(int portNumber);
    void endMeasuring();
    void shutDownOnce();

    const PortEntries &m_port;
    bool m_measuring = false;
    bool m_switching = false;
    bool m_closed = false;
    bool m_shutDown = false;

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *Command1 = nullptr;
    QRadioButton *Option1 = nullptr;
    QRadioButton *Option2 = nullptr;
    QTimer *Timer1 = nullptr;
};
