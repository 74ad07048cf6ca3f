// A stand-in for the system's resolver, preloaded (LD_PRELOAD) into the
// programs under test, so that a test sees the same look-ups on every machine:
//   FAKE_RESOLVER_LOCALHOST=v6first  "localhost" is ::1 first, then 127.0.0.1,
//                                    as a fresh Debian's /etc/hosts has it
//   FAKE_RESOLVER_DELAY_MS=N         a look-up of a name (not of an address)
//                                    takes N ms before it is answered
// Anything else goes to the real getaddrinfo unchanged.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>

namespace {

using GetAddrInfo = int (*)(const char *, const char *, const addrinfo *, addrinfo **);

GetAddrInfo realGetAddrInfo()
{
    static const auto real = reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real;
}

bool isAddress(const char *node)
{
    addrinfo hints = {};
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo *result = nullptr;
    const int status = realGetAddrInfo()(node, nullptr, &hints, &result);
    if (status == 0)
        freeaddrinfo(result);
    return status == 0;
}

void delayIfAsked(const char *node)
{
    const char *delay = std::getenv("FAKE_RESOLVER_DELAY_MS");
    if (!delay || !node || isAddress(node))
        return;
    const long milliseconds = std::atol(delay);
    timespec left = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// glibc frees each entry of a list on its own, so two lists can be chained.
int localhostSixFirst(const char *service, const addrinfo *hints, addrinfo **result)
{
    addrinfo numeric = hints ? *hints : addrinfo{};
    numeric.ai_flags |= AI_NUMERICHOST;
    const int family = numeric.ai_family;
    addrinfo *six = nullptr, *four = nullptr;
    int status = EAI_NONAME;
    if (family == AF_UNSPEC || family == AF_INET6) {
        numeric.ai_family = AF_INET6;
        status = realGetAddrInfo()("::1", service, &numeric, &six);
    }
    if (family == AF_UNSPEC || family == AF_INET) {
        numeric.ai_family = AF_INET;
        const int fourStatus = realGetAddrInfo()("127.0.0.1", service, &numeric, &four);
        if (!six)
            status = fourStatus;
    }
    if (!six && !four)
        return status;
    if (six) {
        addrinfo *last = six;
        while (last->ai_next)
            last = last->ai_next;
        last->ai_next = four;
    }
    *result = six ? six : four;
    return 0;
}

} // namespace

extern "C" int getaddrinfo(const char *node, const char *service, const addrinfo *hints, addrinfo **result)
{
    delayIfAsked(node);
    const char *order = std::getenv("FAKE_RESOLVER_LOCALHOST");
    if (node && std::strcmp(node, "localhost") == 0 && order && std::strcmp(order, "v6first") == 0)
        return localhostSixFirst(service, hints, result);
    return realGetAddrInfo()(node, service, hints, result);
}
