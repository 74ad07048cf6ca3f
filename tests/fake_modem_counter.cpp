// A serial driver's count of CTS changes on any terminal, for tests on
// pseudo-terminals, which have none: preloaded, it answers TIOCGICOUNT and
// TIOCMGET from the file named in FAKE_MODEM_STATE, which holds "CHANGES
// LEVEL" (the CTS changes so far and the line's level, 0 or 1) and which the
// test rewrites as the line moves. Without that variable, or for any other
// request, the real ioctl answers.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

bool readState(unsigned long &changes, int &level)
{
    const char *path = std::getenv("FAKE_MODEM_STATE");
    if (!path)
        return false;
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char text[64] = {};
    const ssize_t length = read(file, text, sizeof text - 1);
    close(file);
    return length > 0 && std::sscanf(text, "%lu %d", &changes, &level) == 2;
}

} // namespace

extern "C" int ioctl(int descriptor, unsigned long request, ...)
{
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);

    unsigned long changes = 0;
    int level = 0;
    if ((request == TIOCGICOUNT || request == TIOCMGET) && readState(changes, level)) {
        if (request == TIOCGICOUNT) {
            auto *count = static_cast<serial_icounter_struct *>(argument);
            *count = serial_icounter_struct{};
            count->cts = static_cast<int>(static_cast<unsigned int>(changes));
        } else {
            *static_cast<int *>(argument) = TIOCM_DTR | (level ? TIOCM_CTS : 0);
        }
        return 0;
    }
    using Ioctl = int (*)(int, unsigned long, ...);
    static const auto realIoctl = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
    return realIoctl(descriptor, request, argument);
}
