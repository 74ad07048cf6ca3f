// Runs the window on the simulated anemometer and, in the middle of the first
// measurement cycle, ends it one way or the other:
//   meterform_driver end-button | close
// It prints the moment of the action (ms of the monotonic clock) and, when the
// event loop returns, the two labels.
#include "MeterForm.h"
#include "Module1.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Dravmo PALVINOR"));
    const bool endButton = argc > 1 && !std::strcmp(argv[1], "end-button");

    MeterForm form(Module1::entries());
    form.load();
    form.show();

    // The first tick comes 1500 ms after Load; its window lasts 1000 ms.
    QTimer::singleShot(1800, Qt::PreciseTimer, &form, [&form, endButton] {
        std::printf("action %lld\n", static_cast<long long>(QDeadlineTimer::current().deadline()));
        std::fflush(stdout);
        if (endButton)
            form.findChild<QPushButton *>(QStringLiteral("Command1"))->click();
        else
            form.close();
    });

    const int status = app.exec();
    std::printf("labels %s|%s\n", qPrintable(form.findChild<QLabel *>(QStringLiteral("Label1"))->text()),
                qPrintable(form.findChild<QLabel *>(QStringLiteral("Label2"))->text()));
    return status;
}
