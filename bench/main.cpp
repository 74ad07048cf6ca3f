// The meter's figures, one measurement at a time:
//   windmeter_bench sampling [pairs]
//   windmeter_bench pulses PLOT.png [windows per step]
//   windmeter_bench train RATE WIDTH-US WINDOWS   one pulse train, counted exactly in how many windows
//   windmeter_bench gaps [seconds]    sleeping between samples as windlog does (real-time and
//                                     normal priority), against spinning
//   windmeter_bench clicks [seconds]
//   windmeter_bench window MILLISECONDS    a plain Qt window, the reference for start-up and memory
// Run it with the simulated Port library on LD_LIBRARY_PATH; bench/run.sh
// runs them all.
#include "PulseWidths.h"
#include "Responsiveness.h"
#include "Sampling.h"
#include "WakeUps.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments().mid(1);
    const QString mode = arguments.value(0);
    auto number = [&](int index, int otherwise) {
        bool ok = false;
        const int value = arguments.value(index).toInt(&ok);
        return ok ? value : otherwise;
    };

    // The platform gets a real window to look after, as in the program.
    QLabel window(QStringLiteral("windmeter bench"));
    window.setWindowTitle(QStringLiteral("windmeter bench"));
    window.resize(389, 231);
    window.show();

    if (mode == QLatin1String("sampling"))
        return benchSampling(number(1, 10));
    if (mode == QLatin1String("pulses") && arguments.size() > 1)
        return benchPulseWidths(arguments[1], number(2, 3));
    if (mode == QLatin1String("train") && arguments.size() > 3)
        return benchTrain(arguments[1].toDouble(), arguments[2].toDouble(), number(3, 5));
    if (mode == QLatin1String("gaps"))
        return benchWakeUps(number(1, 10));
    if (mode == QLatin1String("clicks"))
        return benchResponsiveness(number(1, 5));
    if (mode == QLatin1String("window")) {
        QTimer::singleShot(number(1, 1000), &app, &QApplication::quit);
        return app.exec();
    }
    std::fprintf(stderr, "usage: windmeter_bench sampling [pairs] | pulses PLOT.png [windows] | "
                         "train RATE WIDTH-US WINDOWS | gaps [seconds] | clicks [seconds] | window MILLISECONDS\n");
    return 2;
}
