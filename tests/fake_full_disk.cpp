// A disk that fills up or turns read-only while a program runs, preloaded
// (LD_PRELOAD) into it: while the file FAKE_DISK_SWITCH holds ENOSPC or
// EROFS, every write to a file whose path contains FAKE_DISK_PATH fails with
// that error. Without the switch file, writes go through unchanged.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// The error that writes to the watched files get now; 0 for none.
int failure(int fd)
{
    const char *switchFile = std::getenv("FAKE_DISK_SWITCH");
    const char *watched = std::getenv("FAKE_DISK_PATH");
    if (!switchFile || !watched)
        return 0;
    char path[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    if (readlink(link.c_str(), path, sizeof path - 1) < 0 || !std::strstr(path, watched))
        return 0;
    char words[16] = {};
    const int file = open(switchFile, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return 0;
    const ssize_t length = read(file, words, sizeof words - 1);
    close(file);
    if (length <= 0)
        return 0;
    return std::strncmp(words, "ENOSPC", 6) == 0 ? ENOSPC : std::strncmp(words, "EROFS", 5) == 0 ? EROFS : 0;
}

template <typename Function>
Function real(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

ssize_t write(int fd, const void *buffer, size_t count)
{
    static const auto next = real<ssize_t (*)(int, const void *, size_t)>("write");
    if (const int error = failure(fd)) {
        errno = error;
        return -1;
    }
    return next(fd, buffer, count);
}

ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset)
{
    static const auto next = real<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    if (const int error = failure(fd)) {
        errno = error;
        return -1;
    }
    return next(fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void *buffer, size_t count, off64_t offset)
{
    static const auto next = real<ssize_t (*)(int, const void *, size_t, off64_t)>("pwrite64");
    if (const int error = failure(fd)) {
        errno = error;
        return -1;
    }
    return next(fd, buffer, count, offset);
}

int ftruncate(int fd, off_t length)
{
    static const auto next = real<int (*)(int, off_t)>("ftruncate");
    if (const int error = failure(fd)) {
        errno = error;
        return -1;
    }
    return next(fd, length);
}

int ftruncate64(int fd, off64_t length)
{
    static const auto next = real<int (*)(int, off64_t)>("ftruncate64");
    if (const int error = failure(fd)) {
        errno = error;
        return -1;
    }
    return next(fd, length);
}

} // extern "C"
