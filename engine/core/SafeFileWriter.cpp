#include "engine/core/SafeFileWriter.h"

#include "engine/core/FileNameSanitiser.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qm::eng
{

namespace
{
    const juce::String temporarySuffix (".partial");
    constexpr int randomDigits = 16;

    // name + ending; where that is longer than room, as much of the name as fits, "~", the hash of the
    // whole name, then the ending, so that two long names that start alike still differ.
    juce::String nameWithin (const juce::String& name, const juce::String& ending, int room)
    {
        if ((int) (name.getNumBytesAsUTF8() + ending.getNumBytesAsUTF8()) <= room)
            return name + ending;

        return fileNames::fitName (name, "~" + juce::String::toHexString (name.hashCode()).paddedLeft ('0', 8) + ending, room);
    }

    // "." + the target's name + "." before the random digits. A name too long for that keeps as much
    // of itself as fits and the hash of the whole, so a temporary never makes a name that fits fail
    // and leftovers of two long names that start alike are still told apart.
    juce::String temporaryPrefix (const juce::File& target)
    {
        const auto room = fileNames::longestNameIn (target.getParentDirectory()) - randomDigits
                        - (int) temporarySuffix.getNumBytesAsUTF8();
        return "." + nameWithin (target.getFileName(), ".", room - 1);
    }

    bool hasTemporaryForm (const juce::String& name, const juce::String& prefix)
    {
        return name.length() > prefix.length() + temporarySuffix.length()
                && name.startsWith (prefix) && name.endsWith (temporarySuffix);
    }

    // The rename itself must reach the disk too, or a crash right after it can bring back the old
    // directory entry (or neither).
    void syncFolder (const juce::File& folder)
    {
       #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
        auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);

        if (fd >= 0)
        {
            ::fsync (fd);
            ::close (fd);
        }
       #else
        juce::ignoreUnused (folder);
       #endif
    }
}

/** What the stream saw, kept past the stream's life for commit(). */
struct SafeFileWriter::Outcome
{
    bool streamAlive = false, writesOk = true;
    juce::int64 bytesWritten = 0;   // the furthest position reached
    FileError error;                // the first call that failed, as the system said
};

/** A buffered stream straight onto the file descriptor, so that every failure is seen with the errno
    of the call that failed: juce::FileOutputStream takes a short write (what a disk that fills gives
    first) as done and keeps no errno. A short write is continued, which brings the real cause. */
class SafeFileWriter::Stream final : public juce::OutputStream
{
public:
    Stream (const juce::File& file, std::shared_ptr<Outcome> o) : outcome (std::move (o))
    {
        outcome->streamAlive = true;
        fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

        if (fd < 0)
            noteFailure (errno);
    }

    ~Stream() override
    {
        if (fd >= 0)
        {
            flushBuffer();

            if (::fsync (fd) != 0)
                noteFailure (errno);

            if (::close (fd) != 0)
                noteFailure (errno);
        }

        outcome->streamAlive = false;
    }

    bool openedOk() const    { return fd >= 0; }

    void flush() override               { flushBuffer(); }
    juce::int64 getPosition() override  { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        if (! flushBuffer())
            return false;

        if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
            return noteFailure (errno);

        position = newPosition;
        return true;
    }

    bool write (const void* data, size_t numBytes) override
    {
        if (fd < 0 || ! outcome->writesOk)
            return false;

        if (used + numBytes > capacity && ! flushBuffer())
            return false;

        if (numBytes >= capacity)
        {
            if (! writeAll (static_cast<const char*> (data), numBytes))
                return false;
        }
        else
        {
            std::memcpy (buffer + used, data, numBytes);
            used += numBytes;
        }

        position += (juce::int64) numBytes;
        outcome->bytesWritten = juce::jmax (outcome->bytesWritten, position);
        return true;
    }

private:
    static constexpr size_t capacity = 1 << 16;

    std::shared_ptr<Outcome> outcome;
    int fd = -1;
    juce::int64 position = 0;
    juce::HeapBlock<char> buffer { capacity };
    size_t used = 0;

    bool noteFailure (int code)
    {
        if (! outcome->error.failed())
            outcome->error = FileError::fromErrno (code != 0 ? code : EIO);

        outcome->writesOk = false;
        return false;
    }

    bool writeAll (const char* data, size_t numBytes)
    {
        size_t written = 0;
        const auto failure = FileError::writeFully (fd, data, numBytes, written);
        return failure == 0 || noteFailure (failure);
    }

    bool flushBuffer()
    {
        if (fd < 0 || ! outcome->writesOk)
            return false;

        const auto ok = writeAll (buffer, used);
        used = 0;
        return ok;
    }
};

//==============================================================================
SafeFileWriter::SafeFileWriter (const juce::File& t) : target (t) {}

SafeFileWriter::SafeFileWriter (const juce::File& t, const juce::File& chosenTemporary)
    : target (t), chosen (chosenTemporary)
{
    jassert (chosen.getParentDirectory() == target.getParentDirectory());   // the rename stays on one volume
}

SafeFileWriter::~SafeFileWriter()
{
    jassert (outcome == nullptr || ! outcome->streamAlive);   // the stream must go first

    if (! committed && ! keepTemporary && temporary != juce::File())
        temporary.deleteFile();
}

std::unique_ptr<juce::OutputStream> SafeFileWriter::createStream()
{
    // A folder is never replaced; with a chosen temporary the rename says so after the write.
    if (outcome != nullptr || target == juce::File() || (target.isDirectory() && chosen == juce::File()))
    {
        error = FileError::fromErrno (EISDIR);
        return {};
    }

    if (const auto made = FileError::createDirectory (target.getParentDirectory()); made.failed())
    {
        error = made;
        return {};
    }

    if (chosen == juce::File())
    {
        // JUCE's shared generator is not safe across threads, and writers on two threads could
        // then draw the same name: each draws from its own.
        juce::Random random;

        temporary = newTemporaryFor (target, random);
    }
    else if (chosen != target && chosen.deleteFile())
    {
        temporary = chosen;
    }
    else
    {
        error = FileError::fromErrno (chosen == target ? EINVAL : errno);
        return {};
    }

    outcome = std::make_shared<Outcome>();
    auto stream = std::make_unique<Stream> (temporary, outcome);

    if (! stream->openedOk())
    {
        stream.reset();
        error = outcome->error;
        temporary.deleteFile();
        return {};
    }

    return stream;
}

bool SafeFileWriter::hasWriteFailed() const
{
    if (outcome == nullptr)
        return false;

    return ! outcome->writesOk || (! outcome->streamAlive && temporary.getSize() != outcome->bytesWritten);
}

FileError SafeFileWriter::getError() const
{
    return error.failed() || outcome == nullptr ? error : outcome->error;
}

juce::Result SafeFileWriter::fail (const juce::String& message)
{
    if (temporary != juce::File())
        temporary.deleteFile();

    return juce::Result::fail (message);
}

juce::Result SafeFileWriter::commit()
{
    const auto couldNot = "Couldn't save " + target.getFullPathName();

    if (committed || outcome == nullptr)
        return juce::Result::fail (couldNot);

    if (outcome->streamAlive)
    {
        jassertfalse;   // destroy the stream (or the writer owning it) first
        return fail (couldNot);
    }

    if (outcome->error.failed())
        return fail (couldNot + ". " + outcome->error.describe());

    const auto expected = outcome->bytesWritten;

    if (! outcome->writesOk || ! temporary.existsAsFile() || temporary.getSize() != expected)
    {
        error = FileError::of (FileError::Cause::gone);
        return fail (couldNot + ": the file being written was removed, or its folder.");
    }

    if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        error = FileError::fromErrno (errno);
        keepTemporary = chosen != juce::File();
        const auto message = couldNot + ". " + error.describe();
        return keepTemporary ? juce::Result::fail (message) : fail (message);
    }

    syncFolder (target.getParentDirectory());

    if (! target.existsAsFile() || target.getSize() != expected)
    {
        error = FileError::of (FileError::Cause::gone);
        return juce::Result::fail (couldNot + ": the file disappeared while it was saved.");
    }

    committed = true;
    return juce::Result::ok();
}

juce::Result SafeFileWriter::replaceWithData (const juce::File& target, const void* data, size_t numBytes, FileError* cause)
{
    SafeFileWriter writer (target);
    auto result = juce::Result::ok();

    if (auto out = writer.createStream())
    {
        out->write (data, numBytes);
        out.reset();
        result = writer.commit();
    }
    else
    {
        result = juce::Result::fail ("Couldn't write to the folder " + target.getParentDirectory().getFullPathName()
                                     + ". " + writer.getError().describe());
    }

    if (cause != nullptr)
        *cause = result.failed() ? writer.getError() : FileError();

    return result;
}

FileError SafeFileWriter::copyFile (const juce::File& source, const juce::File& target,
                                    const std::function<bool (juce::int64 done, juce::int64 total)>& goOn)
{
    // Not blocking on a named pipe: only a regular file is copied.
    const auto in = ::open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);

    if (in < 0)
        return FileError::fromErrno (errno);

    struct stat before {};

    if (::fstat (in, &before) != 0 || ! S_ISREG (before.st_mode))
    {
        ::close (in);
        return FileError::of (FileError::Cause::unreadableFormat);
    }

    const juce::int64 total = before.st_size;
    constexpr size_t pieceBytes = 1 << 20;
    juce::HeapBlock<char> piece (pieceBytes);
    juce::int64 done = 0;
    FileError failure;
    SafeFileWriter writer (target);

    if (auto out = writer.createStream())
    {
        for (;;)
        {
            if (goOn != nullptr && ! goOn (done, total))
            {
                failure = FileError::of (FileError::Cause::other);
                break;
            }

            const auto got = ::read (in, piece.get(), pieceBytes);

            if (got < 0 && errno == EINTR)
                continue;

            if (got < 0)
            {
                failure = FileError::fromErrno (errno);
                break;
            }

            if (got == 0 || ! out->write (piece.get(), (size_t) got))
                break;

            done += got;
        }
    }

    struct stat after {};
    const auto changed = ::fstat (in, &after) != 0 || after.st_size != total || after.st_mtim.tv_sec != before.st_mtim.tv_sec
                         || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec || after.st_nlink == 0;
    ::close (in);

    if (failure.failed())
        return failure;

    if (writer.getError().failed())
        return writer.getError();

    // A file cut or deleted meanwhile reads to its new end without an error: its length and time tell.
    if (changed || done != total)
        return FileError::of (FileError::Cause::changedWhileRead);

    if (writer.commit().failed())
        return writer.getError().failed() ? writer.getError() : FileError::of (FileError::Cause::other);

    return {};
}

juce::Result SafeFileWriter::replaceWithText (const juce::File& target, const juce::String& text, FileError* cause)
{
    return replaceWithData (target, text.toRawUTF8(), text.getNumBytesAsUTF8(), cause);
}

juce::File SafeFileWriter::newTemporaryFor (const juce::File& target, juce::Random& random)
{
    const auto prefix = temporaryPrefix (target);
    juce::File temporary;

    do
    {
        temporary = target.getSiblingFile (prefix + juce::String::toHexString (random.nextInt64()).paddedLeft ('0', randomDigits)
                                           + temporarySuffix);
    }
    while (temporary.exists());

    return temporary;
}

juce::File SafeFileWriter::partFileFor (const juce::File& target)
{
    return target.getSiblingFile (nameWithin (target.getFileName(), ".part", fileNames::longestNameIn (target.getParentDirectory())));
}

bool SafeFileWriter::isTemporaryOf (const juce::File& candidate, const juce::File& target)
{
    return candidate.getParentDirectory() == target.getParentDirectory()
            && hasTemporaryForm (candidate.getFileName(), temporaryPrefix (target));
}

int SafeFileWriter::removeLeftovers (const juce::File& target)
{
    const auto prefix = temporaryPrefix (target);
    int removed = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (target.getParentDirectory(), false, "*", juce::File::findFiles))
        if (hasTemporaryForm (entry.getFile().getFileName(), prefix) && entry.getFile().deleteFile())
            ++removed;

    return removed;
}

juce::Result SafeFileWriter::keepAside (const juce::File& refused, juce::File& keptAs)
{
    const auto stem = refused.getFileName() + ".unreadable-" + juce::Time::getCurrentTime().formatted ("%Y-%m-%d");
    auto aside = refused.getSiblingFile (stem);

    for (int n = 2; aside.exists() || aside.isSymbolicLink(); ++n)
        aside = refused.getSiblingFile (stem + "-" + juce::String (n));

    if (! refused.moveFileTo (aside))
        return juce::Result::fail ("Couldn't move " + refused.getFullPathName() + " aside.");

    syncFolder (refused.getParentDirectory());
    keptAs = aside;
    return juce::Result::ok();
}

} // namespace qm::eng
