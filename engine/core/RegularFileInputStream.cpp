#include "engine/core/RegularFileInputStream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::eng
{

std::unique_ptr<RegularFileInputStream> RegularFileInputStream::open (const juce::File& file)
{
    // Opening a pipe for reading blocks until a writer comes; without blocking it returns at once,
    // and what was opened is then checked, not what the path named a moment before.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return {};

    struct stat info {};

    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return {};
    }

    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
    return std::unique_ptr<RegularFileInputStream> (new RegularFileInputStream (fd));
}

RegularFileInputStream::RegularFileInputStream (int fileDescriptor) : fd (fileDescriptor)
{
}

juce::int64 RegularFileInputStream::getTotalLength()
{
    struct stat info {};
    return ::fstat (fd, &info) == 0 ? (juce::int64) info.st_size : 0;
}

RegularFileInputStream::~RegularFileInputStream()
{
    ::close (fd);
}

int RegularFileInputStream::read (void* destBuffer, int maxBytesToRead)
{
    auto* dest = static_cast<char*> (destBuffer);
    int total = 0;

    while (total < maxBytesToRead)
    {
        const auto got = ::pread (fd, dest + total, (size_t) (maxBytesToRead - total), (off_t) (position + total));

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0)
            break;

        total += (int) got;
    }

    position += total;
    return total;
}

bool RegularFileInputStream::setPosition (juce::int64 newPosition)
{
    position = juce::jmax ((juce::int64) 0, newPosition);
    return true;
}

} // namespace qm::eng
