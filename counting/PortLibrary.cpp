#include "PortLibrary.h"

#include "Module1.h"

const PortEntries *BindPortLibrary(QString &error)
{
    Module1::LoadFailure failure;
    if (const PortEntries *entries = Module1::tryBindAllEntries(failure))
        return entries;
    if (failure.kind == Module1::LoadFailure::Kind::MissingEntry) {
        error = QStringLiteral("the Port library found (%1) lacks its entry %2, so it isn't one that windlog can use; "
                               "LD_LIBRARY_PATH may point at another program's library of that name")
                    .arg(failure.library, failure.reason);
    } else {
        error = QStringLiteral("the Port library (%1), which reads the serial port, can't be loaded (%2). Install "
                               "windlog's package, which brings it; a build of your own has it in "
                               "lib/windmeter/ of the build folder, and the simulated anemometer's in "
                               "lib/windmeter/simulated/: give that folder in LD_LIBRARY_PATH")
                    .arg(failure.library, failure.reason);
    }
    return nullptr;
}
