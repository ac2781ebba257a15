/*
 * Defines file functions under the C library's own names, so that the binary's calls land here
 * first. Each wrapper reports the call to FileCallCounter, passes the same arguments on to the
 * real function and returns its result. The open variants must also fetch their optional mode
 * before they can forward it.
 */
#include "tests/support/FileCallCounter.h"

#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace
{
    inline void countFileCall() noexcept { qm::test::FileCallCounter::countOne(); }

    // RTLD_NEXT looks only in the libraries after this object in the search order, so it finds the
    // real function; calling it by name would enter the wrapper again without end.
    template <typename Fn>
    Fn* next (const char* name) noexcept
    {
        return reinterpret_cast<Fn*> (dlsym (RTLD_NEXT, name));
    }

    // Fetches the mode only for flags that share a bit with O_CREAT or O_TMPFILE; otherwise the
    // wrappers forward 0.
    mode_t modeFrom (int flags, va_list args) noexcept
    {
        return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t) va_arg (args, int) : 0;
    }
}

// Each wrapper finds the C library's function once and counts the call when the thread is watched.
extern "C"
{
    int open (const char* path, int flags, ...)
    {
        va_list args;
        va_start (args, flags);
        auto mode = modeFrom (flags, args);
        va_end (args);
        // Counted before the call, so an open that fails counts too.
        countFileCall();
        static auto* real = next<int (const char*, int, ...)> ("open");
        return real (path, flags, mode);
    }

    int open64 (const char* path, int flags, ...)
    {
        va_list args;
        va_start (args, flags);
        auto mode = modeFrom (flags, args);
        va_end (args);
        countFileCall();
        static auto* real = next<int (const char*, int, ...)> ("open64");
        return real (path, flags, mode);
    }

    int openat (int dir, const char* path, int flags, ...)
    {
        va_list args;
        va_start (args, flags);
        auto mode = modeFrom (flags, args);
        va_end (args);
        countFileCall();
        static auto* real = next<int (int, const char*, int, ...)> ("openat");
        return real (dir, path, flags, mode);
    }

    ssize_t write (int fd, const void* data, size_t size)
    {
        countFileCall();
        static auto* real = next<ssize_t (int, const void*, size_t)> ("write");
        return real (fd, data, size);
    }

    off_t lseek (int fd, off_t offset, int whence)
    {
        countFileCall();
        static auto* real = next<off_t (int, off_t, int)> ("lseek");
        return real (fd, offset, whence);
    }

    // A symbol separate from lseek, so it needs its own wrapper and lookup.
    off64_t lseek64 (int fd, off64_t offset, int whence)
    {
        countFileCall();
        static auto* real = next<off64_t (int, off64_t, int)> ("lseek64");
        return real (fd, offset, whence);
    }

    int fsync (int fd)
    {
        countFileCall();
        static auto* real = next<int (int)> ("fsync");
        return real (fd);
    }

    int fdatasync (int fd)
    {
        countFileCall();
        static auto* real = next<int (int)> ("fdatasync");
        return real (fd);
    }
}

namespace qm::test
{

FileCallCounter::FileCallCounter() noexcept = default;

} // namespace qm::test
