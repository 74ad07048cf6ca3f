// Runs the window on the simulated anemometer and, in the middle of the first
// measurement cycle, ends it one way or another:
//   meterform_driver end-button | close | close-under-message
// The last clicks COM1 (which the caller makes fail), closes the window while
// the port's message is open, and then closes the message with Return.
// It prints the moment of the ending (ms of the monotonic clock) and, when the
// event loop returns, the two labels.
#include "MeterForm.h"
#include "Module1.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Dravmo PALVINOR"));
    const char *scenario = argc > 1 ? argv[1] : "";

    MeterForm form(Module1::entries());
    form.load();
    form.show();

    auto noteAction = [] {
        std::printf("action %lld\n", static_cast<long long>(QDeadlineTimer::current().deadline()));
        std::fflush(stdout);
    };
    // The first tick comes 1500 ms after Load; its window lasts 1000 ms.
    if (!std::strcmp(scenario, "end-button")) {
        QTimer::singleShot(1800, Qt::PreciseTimer, &form, [&form, noteAction] {
            noteAction();
            form.findChild<QPushButton *>(QStringLiteral("Command1"))->click();
        });
    } else if (!std::strcmp(scenario, "close")) {
        QTimer::singleShot(1800, Qt::PreciseTimer, &form, [&form, noteAction] {
            noteAction();
            form.close();
        });
    } else if (!std::strcmp(scenario, "close-under-message")) {
        QTimer::singleShot(1700, Qt::PreciseTimer, &form,
                           [&form] { form.findChild<QRadioButton *>(QStringLiteral("Option1"))->click(); });
        QTimer::singleShot(1900, Qt::PreciseTimer, &form, [&form, noteAction] {
            noteAction();
            form.close();
        });
        QTimer::singleShot(2100, Qt::PreciseTimer, &app, [] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(QApplication::activeModalWidget(), &press);
        });
    } else {
        std::fprintf(stderr, "usage: meterform_driver end-button | close | close-under-message\n");
        return 2;
    }

    const int status = app.exec();
    std::printf("labels %s|%s\n", qPrintable(form.findChild<QLabel *>(QStringLiteral("Label1"))->text()),
                qPrintable(form.findChild<QLabel *>(QStringLiteral("Label2"))->text()));
    return status;
}
