#pragma once

#include "PortEntries.h"

#include <QString>

namespace Module1 {

// The entries of the Port library. The library is loaded by its name ("Port":
// libPort.so, Port.dll) through the system's loader at the first call of any
// entry, and each entry is looked up at its own first call; from then on the
// table holds the library's own function. A library that can't be loaded, or
// an entry it lacks, ends the program with a message and exit status 1.
const PortEntries &entries();

// The same table with every entry bound at once, for a program that calls
// the library from another thread than the one that starts it: a library
// that can't be loaded, or lacks an entry, ends the program here.
const PortEntries &bindAllEntries();

// Why the library can't serve: it can't be loaded (`reason` the loader's
// words), or it lacks an entry (`reason` the entry's name).
struct LoadFailure
{
    enum class Kind { None, CantLoad, MissingEntry };
    Kind kind = Kind::None;
    QString library; // "libPort.so"
    QString reason;
};

// bindAllEntries for a caller that tells the failure in its own words:
// nullptr, and `failure` says why, where it would end the program.
const PortEntries *tryBindAllEntries(LoadFailure &failure);

// The library's PORTSTATUS entry, which only our own builds of the library
// have: looked up at the first call of this function, nullptr where the
// library lacks it. The library is loaded as for the other entries.
using PortStatusFunction = decltype(&::PORTSTATUS);
PortStatusFunction portStatus();

// Its CTSRISES entry, the driver's count of rises, likewise: nullptr where
// the library lacks it.
using CtsRisesFunction = decltype(&::CTSRISES);
CtsRisesFunction ctsRises();

// Its CTSCOUNTING entry, how CTSRISES counts on the port's driver, likewise.
using CtsCountingFunction = decltype(&::CTSCOUNTING);
CtsCountingFunction ctsCounting();

} // namespace Module1
