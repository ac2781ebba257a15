#include "engine/core/SafeFileWriter.h"

#include <filesystem>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace qm::eng
{

namespace
{
    const juce::String temporarySuffix (".partial");

    juce::String temporaryPrefix (const juce::File& target)
    {
        return "." + target.getFileName() + ".";
    }

    bool isTemporaryOf (const juce::File& candidate, const juce::File& target)
    {
        auto name = candidate.getFileName();
        auto prefix = temporaryPrefix (target);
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
    juce::Result status = juce::Result::ok();
};

/** Forwards to a file stream and remembers every failure, which juce::FileOutputStream alone
    does not: a short write leaves its status OK, and its flush returns nothing. */
class SafeFileWriter::Stream final : public juce::OutputStream
{
public:
    Stream (const juce::File& file, std::shared_ptr<Outcome> o)
        : out (file, 1 << 16), outcome (std::move (o))
    {
        outcome->streamAlive = true;

        if (out.openedOk())
        {
            outcome->status = out.truncate();
            out.setPosition (0);
        }
        else
        {
            outcome->status = out.getStatus();
        }
    }

    ~Stream() override
    {
        out.flush();   // also fsyncs
        note (true);

        if (out.getStatus().failed())
            outcome->status = out.getStatus();

        outcome->streamAlive = false;
    }

    bool openedOk() const    { return out.openedOk() && outcome->status.wasOk(); }

    void flush() override               { out.flush(); }
    juce::int64 getPosition() override  { return out.getPosition(); }

    bool setPosition (juce::int64 newPosition) override
    {
        return note (out.setPosition (newPosition));
    }

    bool write (const void* data, size_t numBytes) override
    {
        return note (out.write (data, numBytes));
    }

private:
    juce::FileOutputStream out;
    std::shared_ptr<Outcome> outcome;

    bool note (bool ok)
    {
        outcome->writesOk = outcome->writesOk && ok && out.getStatus().wasOk();
        outcome->bytesWritten = juce::jmax (outcome->bytesWritten, out.getPosition());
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
        return {};

    if (! target.getParentDirectory().createDirectory())
        return {};

    if (chosen == juce::File())
    {
        // JUCE's shared generator is not safe across threads, and writers on two threads could
        // then draw the same name: each draws from its own.
        juce::Random random;

        do
        {
            temporary = target.getSiblingFile (temporaryPrefix (target)
                                                + juce::String::toHexString (random.nextInt64()) + temporarySuffix);
        }
        while (temporary.exists());
    }
    else if (chosen != target && chosen.deleteFile())
    {
        temporary = chosen;
    }
    else
    {
        return {};
    }

    outcome = std::make_shared<Outcome>();
    auto stream = std::make_unique<Stream> (temporary, outcome);

    if (! stream->openedOk())
    {
        stream.reset();
        temporary.deleteFile();
        return {};
    }

    return stream;
}

bool SafeFileWriter::hasWriteFailed() const
{
    if (outcome == nullptr)
        return false;

    // A short write leaves the stream's status as it was: the size on disk tells.
    return ! outcome->writesOk || outcome->status.failed()
        || (! outcome->streamAlive && temporary.getSize() != outcome->bytesWritten);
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

    if (outcome->status.failed())
        return fail (couldNot + ": " + outcome->status.getErrorMessage());

    const auto expected = outcome->bytesWritten;

    if (! outcome->writesOk || ! temporary.existsAsFile() || temporary.getSize() != expected)
        return fail (couldNot + ": the disk may be full, or the folder was removed.");

    std::error_code error;
    std::filesystem::rename (std::filesystem::path (temporary.getFullPathName().toStdString()),
                             std::filesystem::path (target.getFullPathName().toStdString()), error);

    if (error)
    {
        keepTemporary = chosen != juce::File();
        return keepTemporary ? juce::Result::fail (couldNot + ": " + juce::String (error.message()))
                             : fail (couldNot + ": " + juce::String (error.message()));
    }

    syncFolder (target.getParentDirectory());

    if (! target.existsAsFile() || target.getSize() != expected)
        return juce::Result::fail (couldNot + ": the file disappeared while it was saved.");

    committed = true;
    return juce::Result::ok();
}

juce::Result SafeFileWriter::replaceWithData (const juce::File& target, const void* data, size_t numBytes)
{
    SafeFileWriter writer (target);

    if (auto out = writer.createStream())
        out->write (data, numBytes);
    else
        return juce::Result::fail ("Couldn't write to the folder " + target.getParentDirectory().getFullPathName());

    return writer.commit();
}

juce::Result SafeFileWriter::replaceWithText (const juce::File& target, const juce::String& text)
{
    return replaceWithData (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

int SafeFileWriter::removeLeftovers (const juce::File& target)
{
    int removed = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (target.getParentDirectory(), false, "*", juce::File::findFiles))
        if (isTemporaryOf (entry.getFile(), target) && entry.getFile().deleteFile())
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
