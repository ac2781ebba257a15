/*
 * Turns failed system calls into a cause and a sentence for the user, and makes folders and writes
 * data so that the errno of the failing call is kept. An errno enters through fromErrno, which
 * sorts it into a cause and keeps the number beside it. describe picks its sentence by cause and
 * turns to the number only when the cause has none. writeFully hands back a bare errno, which
 * fromErrno can take.
 */
#include "engine/core/FileError.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::eng
{

FileError FileError::fromErrno (int code)
{
    FileError error;
    error.code = code;

    switch (code)
    {
        case 0:             error.cause = Cause::none; break;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:         error.cause = Cause::diskFull; break;
        case ENAMETOOLONG:  error.cause = Cause::nameTooLong; break;
        case EACCES:
        case EPERM:         error.cause = Cause::notAllowed; break;
        case EROFS:         error.cause = Cause::readOnly; break;
        case ENOENT:        error.cause = Cause::gone; break;
        case EEXIST:
        case EISDIR:
        case ENOTDIR:
        case ENOTEMPTY:     error.cause = Cause::inTheWay; break;
        default:            error.cause = Cause::other; break;
    }

    return error;
}

// The code stays 0, so of (Cause::gone) and fromErrno (ENOENT) read alike to the user but don't
// compare equal.
FileError FileError::of (Cause c)
{
    FileError error;
    error.cause = c;
    return error;
}

FileError FileError::createDirectory (const juce::File& folder)
{
    if (folder.isDirectory())
        return {};

    const auto parent = folder.getParentDirectory();

    // A root is its own parent: without this check the recursion would never end when no folder
    // above exists.
    if (parent == folder)
        return fromErrno (ENOENT);

    // mkdir makes one level only, so parents come first: with just /a there, /a/b is made before
    // /a/b/c. Folders made before a failure stay.
    if (const auto error = createDirectory (parent); error.failed())
        return error;

    if (::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0)
        return {};

    // Saved before isDirectory, whose own system calls may overwrite errno. EEXIST with a folder
    // there means that someone else made it since the first check, which counts as success.
    const auto code = errno;
    return code == EEXIST && folder.isDirectory() ? FileError() : fromErrno (code);
}

juce::String FileError::describe() const
{
    switch (cause)
    {
        case Cause::none:               return {};
        case Cause::diskFull:           return "The disk is full. Free some disk space, then try again.";
        case Cause::nameTooLong:        return "The name is too long for the disk. Choose a shorter name.";
        case Cause::notAllowed:         return "You don't have permission to use that folder or file. Check its permissions.";
        case Cause::readOnly:           return "The disk can only be read. Choose a place on another disk.";
        case Cause::changedWhileRead:   return "The file was moved, cut or changed while it was read. Try again once it is whole.";
        case Cause::gone:               return "The file or its folder is no longer there.";
        case Cause::inTheWay:           return "Something else has that name there. Move it away or choose another name.";
        case Cause::unreadableFormat:   return "Quillmere reads WAV, AIFF, FLAC, MP3 and OGG.";
        case Cause::other:              break;
    }

    // A cause with no sentence of its own: the system's words; with none, the check that helps most often.
    if (code != 0)
        return "The system said: " + juce::String (std::strerror (code)) + ".";

    return "Check there is free disk space.";
}

juce::String FileError::couldnt (const juce::String& what) const
{
    return "Couldn't " + what + ". " + describe();
}

int FileError::writeFully (int fd, const void* data, size_t numBytes, size_t& written) noexcept
{
    const auto* bytes = static_cast<const char*> (data);
    written = 0;

    while (written < numBytes)
    {
        const auto done = ::write (fd, bytes + written, numBytes - written);

        if (done < 0 && errno == EINTR)
            continue;

        // A write that takes nothing must end the loop, or it could spin forever. written keeps
        // the bytes that went before the failure.
        if (done <= 0)
            return done < 0 && errno != 0 ? errno : EIO;

        written += (size_t) done;
    }

    return 0;
}

} // namespace qm::eng
