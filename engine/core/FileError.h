#pragma once

#include <juce_core/juce_core.h>

namespace qm::eng
{

/** Why a file operation failed, as the system said at the call that failed, and the one sentence that
    tells the user so. Take it right where the call returns (fromErrno (errno)): errno is overwritten
    by the next call that fails, and a guess made later names the wrong cause.

    Every message about a failed file operation ends with describe(): import, save, Save As, export,
    takes and copies alike. */
class FileError
{
public:
    enum class Cause
    {
        none,
        diskFull,           // ENOSPC, EDQUOT, EFBIG
        nameTooLong,        // ENAMETOOLONG
        notAllowed,         // EACCES, EPERM
        readOnly,           // EROFS
        changedWhileRead,   // the file went, shrank or grew while it was read
        gone,               // ENOENT: it, or its folder, is no longer there
        inTheWay,           // EEXIST, EISDIR, ENOTDIR, ENOTEMPTY: something else holds the name
        unreadableFormat,   // the bytes are no audio the program reads
        other
    };

    FileError() = default;

    /** The cause of a system call's errno; none for 0. */
    static FileError fromErrno (int code);
    static FileError of (Cause);

    /** Makes a folder and those it lies in, as juce::File::createDirectory does, keeping the cause of
        the call that failed (a file in the folder's place is in the way). */
    static FileError createDirectory (const juce::File&);

    Cause getCause() const noexcept     { return cause; }
    /** The errno it was made from; 0 for one made from a cause. */
    int getCode() const noexcept        { return code; }
    bool failed() const noexcept        { return cause != Cause::none; }

    /** The cause and what to do, as one or two sentences ending in a full stop. */
    juce::String describe() const;

    /** "Couldn't <what>. " followed by describe(). */
    juce::String couldnt (const juce::String& what) const;

    /** Writes all of data to a file descriptor, going on after a short write or an interrupted call.
        Answers 0, or the errno of the write that failed (EIO for one that wrote nothing and set none);
        written counts the bytes that went. */
    static int writeFully (int fd, const void* data, size_t numBytes, size_t& written) noexcept;

    bool operator== (const FileError& other) const noexcept   { return cause == other.cause && code == other.code; }

private:
    Cause cause = Cause::none;
    int code = 0;   // errno, for the system's own words on a cause not named above
};

} // namespace qm::eng
