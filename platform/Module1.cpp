#include "Module1.h"

#include "Toolkit.h"

#include <QString>

#include <utility>

#ifdef _WIN32
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

namespace {

#ifdef _WIN32

constexpr auto libraryFileName = "Port.dll";

QString systemErrorText()
{
    wchar_t *message = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, GetLastError(), 0, reinterpret_cast<wchar_t *>(&message), 0, nullptr);
    const QString text = QString::fromWCharArray(message).trimmed();
    LocalFree(message);
    return text;
}

void *openLibrary()
{
    return LoadLibraryA(libraryFileName);
}

void *lookUp(void *library, const char *name)
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

QString loaderError()
{
    return systemErrorText();
}

#else

constexpr auto libraryFileName = "libPort.so";

// A bare file name: the loader searches LD_LIBRARY_PATH, then the run path of
// the object that calls dlopen, which is why this call sits in the program.
void *openLibrary()
{
    return dlopen(libraryFileName, RTLD_NOW | RTLD_LOCAL);
}

void *lookUp(void *library, const char *name)
{
    return dlsym(library, name);
}

QString loaderError()
{
    const char *reason = dlerror();
    return reason ? QString::fromLocal8Bit(reason) : QString();
}

#endif

// The library, loaded at the first call; nullptr, with the loader's reason,
// where it can't be.
void *loadedLibrary(QString *reason = nullptr)
{
    static QString failure;
    static void *const handle = [] {
        void *opened = openLibrary();
        if (!opened)
            failure = loaderError();
        return opened;
    }();
    if (reason)
        *reason = failure;
    return handle;
}

void *library()
{
    QString reason;
    void *handle = loadedLibrary(&reason);
    if (!handle) {
        ExitWithError(QStringLiteral("Knihovnu Port (%1) nelze načíst: %2")
                          .arg(QLatin1StringView(libraryFileName), reason));
    }
    return handle;
}

PortEntries &table();

[[noreturn]] void exitForMissingEntry(const char *name)
{
    ExitWithError(QStringLiteral("Knihovna Port (%1) nemá vstup %2.")
                      .arg(QLatin1StringView(libraryFileName), QLatin1StringView(name)));
}

// Looks the entry up and keeps it in its slot of the table; false, the slot
// left as it was, where the library lacks it.
template <typename Function>
bool tryBind(Function PortEntries::*slot, const char *name)
{
    void *address = lookUp(library(), name);
    if (address)
        table().*slot = reinterpret_cast<Function>(address);
    return address != nullptr;
}

// The same, ending the program where the library lacks it; the entry bound.
template <typename Function>
Function bind(Function PortEntries::*slot, const char *name)
{
    if (!tryBind(slot, name))
        exitForMissingEntry(name);
    return table().*slot;
}

// Every entry bound, in the table's order; the name of the first that the
// library lacks, nullptr when it has them all.
const char *bindEveryEntry()
{
    const std::pair<bool, const char *> bound[] = {
        {tryBind(&PortEntries::OPENCOM, "OPENCOM"), "OPENCOM"},
        {tryBind(&PortEntries::CLOSECOM, "CLOSECOM"), "CLOSECOM"},
        {tryBind(&PortEntries::DTR, "DTR"), "DTR"},
        {tryBind(&PortEntries::RTS, "RTS"), "RTS"},
        {tryBind(&PortEntries::TXD, "TXD"), "TXD"},
        {tryBind(&PortEntries::CTS, "CTS"), "CTS"},
        {tryBind(&PortEntries::TIMEINIT, "TIMEINIT"), "TIMEINIT"},
        {tryBind(&PortEntries::TIMEREAD, "TIMEREAD"), "TIMEREAD"},
        {tryBind(&PortEntries::REALTIME, "REALTIME"), "REALTIME"},
    };
    for (const auto &[ok, name] : bound) {
        if (!ok)
            return name;
    }
    return nullptr;
}

// The first call of each entry comes here, binds it and passes the call on.
int16_t firstOPENCOM(const char *settings) { return bind(&PortEntries::OPENCOM, "OPENCOM")(settings); }
void firstCLOSECOM() { bind(&PortEntries::CLOSECOM, "CLOSECOM")(); }
void firstDTR(int16_t level) { bind(&PortEntries::DTR, "DTR")(level); }
void firstRTS(int16_t level) { bind(&PortEntries::RTS, "RTS")(level); }
void firstTXD(int16_t level) { bind(&PortEntries::TXD, "TXD")(level); }
int16_t firstCTS() { return bind(&PortEntries::CTS, "CTS")(); }
void firstTIMEINIT() { bind(&PortEntries::TIMEINIT, "TIMEINIT")(); }
int32_t firstTIMEREAD() { return bind(&PortEntries::TIMEREAD, "TIMEREAD")(); }
void firstREALTIME(int16_t flag) { bind(&PortEntries::REALTIME, "REALTIME")(flag); }

PortEntries &table()
{
    static PortEntries entries = {firstOPENCOM, firstCLOSECOM, firstDTR, firstRTS, firstTXD,
                                  firstCTS, firstTIMEINIT, firstTIMEREAD, firstREALTIME};
    return entries;
}

} // namespace

namespace Module1 {

const PortEntries &entries()
{
    return table();
}

const PortEntries &bindAllEntries()
{
    if (const char *missing = bindEveryEntry())
        exitForMissingEntry(missing);
    return table();
}

const PortEntries *tryBindAllEntries(LoadFailure &failure)
{
    failure = {};
    void *handle = loadedLibrary(&failure.reason);
    if (!handle) {
        failure.kind = LoadFailure::Kind::CantLoad;
        failure.library = QLatin1StringView(libraryFileName);
        return nullptr;
    }
    if (const char *missing = bindEveryEntry()) {
        failure = {LoadFailure::Kind::MissingEntry, QLatin1StringView(libraryFileName), QLatin1StringView(missing)};
        return nullptr;
    }
    return &table();
}

PortStatusFunction portStatus()
{
    static const auto entry = reinterpret_cast<PortStatusFunction>(lookUp(library(), "PORTSTATUS"));
    return entry;
}

CtsRisesFunction ctsRises()
{
    static const auto entry = reinterpret_cast<CtsRisesFunction>(lookUp(library(), "CTSRISES"));
    return entry;
}

CtsCountingFunction ctsCounting()
{
    static const auto entry = reinterpret_cast<CtsCountingFunction>(lookUp(library(), "CTSCOUNTING"));
    return entry;
}

} // namespace Module1
