/*
 * Trims the log by reading its tail into memory and replacing the file with that, once lstat has
 * shown what stands at the path.
 */
#include "app/LogFile.h"

#include "engine/core/SafeFileWriter.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::logFile
{
void keepTail (const juce::File& log, juce::int64 maxBytes)
{
    const auto path = log.getFullPathName();
    struct stat info {};

    if (::lstat (path.toRawUTF8(), &info) != 0)
        return;

    if (S_ISLNK (info.st_mode))
    {
        ::unlink (path.toRawUTF8());
        return;
    }

    if (! S_ISREG (info.st_mode) || info.st_size <= maxBytes)
        return;

    // A link put here since the lstat makes the open fail, and nothing is replaced.
    const auto fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);

    if (fd < 0)
        return;

    juce::HeapBlock<char> tail ((size_t) maxBytes);
    // With maxBytes 100, a 250-byte log is read from offset 150.
    const auto got = ::pread (fd, tail.get(), (size_t) maxBytes, (off_t) (info.st_size - maxBytes));
    ::close (fd);

    if (got < 0)
        return;

    const char* start = tail.get();
    const char* const end = start + got;

    // The cut can fall inside a line, so everything up to the first newline goes; without a
    // newline the whole tail stays.
    if (const auto* lineEnd = static_cast<const char*> (std::memchr (start, '\n', (size_t) got)))
        start = lineEnd + 1;

    eng::SafeFileWriter::replaceWithData (log, start, (size_t) (end - start));
}
} // namespace qm::logFile
