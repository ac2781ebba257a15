#pragma once

#include "engine/core/FileError.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace qm::eng
{

/** Replaces a user's file safely: the new content goes into a temporary sibling, and only a
    complete, verified temporary is renamed over the target.

    Contract:
    - Nothing touches the target until commit(). Until then, and whenever commit() fails, the old
      file stays byte for byte and the temporary is removed (also when the writer is destroyed
      without a commit); a chosen temporary that is complete stays when only the rename failed.
    - commit() succeeds only when every write reported success, the final flush and fsync
      succeeded, the size on disk equals the bytes written, the rename succeeded and the target is
      in place with that size afterwards. A disk that fills up partway is a failure, never a short
      file.
    - Temporaries are hidden siblings named "." + target name + "." + random + ".partial" (a name
      too long for that is cut, and a hash of it added), unless the caller names one;
      removeLeftovers() deletes the hidden ones an interrupted replacement left behind.

    One writer serves one replacement on one thread at a time. Example:
    @code
    SafeFileWriter writer (songFile);
    if (auto out = writer.createStream())
        *out << text;
    auto result = writer.commit();   // after the stream is gone
    @endcode
*/
class SafeFileWriter
{
public:
    /** Prepares a replacement of target; the disk is untouched until createStream(). */
    explicit SafeFileWriter (const juce::File& target);

    /** The same with a temporary of the caller's choosing beside the target, for files whose
        temporary has a known name: createStream() replaces whatever is there, and a complete,
        verified temporary stays when only the final rename fails, so it can still be saved by hand. */
    SafeFileWriter (const juce::File& target, const juce::File& temporary);

    /** Removes the temporary unless commit() succeeded. */
    ~SafeFileWriter();

    /** Creates the target's folder when missing, opens a fresh temporary beside the target and
        returns a stream into it, or null when that fails. The stream may be handed on (an
        AudioFormatWriter may own it); it must be destroyed before commit(). Only one stream per
        writer. */
    std::unique_ptr<juce::OutputStream> createStream();

    /** Verifies the temporary and renames it over the target (see the class contract). Call once,
        after the stream has been destroyed. */
    juce::Result commit();

    /** Whether a write into the temporary, or its final flush, failed or came up short: most
        likely a full disk. Complete once the stream is gone. */
    bool hasWriteFailed() const;

    /** Why the stream could not be made, a write failed or commit() failed, as the system said. */
    FileError getError() const;

    const juce::File& getTargetFile() const noexcept      { return target; }
    /** The temporary's path once createStream() has run. */
    const juce::File& getTemporaryFile() const noexcept   { return temporary; }

    /** Replaces target with a block of bytes in one go; a failure's cause goes into cause when given. */
    static juce::Result replaceWithData (const juce::File& target, const void* data, size_t numBytes, FileError* cause = nullptr);

    /** Replaces target with the text as UTF-8 (no byte-order mark). */
    static juce::Result replaceWithText (const juce::File& target, const juce::String& text, FileError* cause = nullptr);

    /** Copies source over target through a writer, reading it piece by piece. goOn is asked before
        each piece with the bytes done and the source's size, and stops the copy by returning false.
        A source that changes, shrinks or goes while it is read fails the copy (changedWhileRead). */
    static FileError copyFile (const juce::File& source, const juce::File& target,
                               const std::function<bool (juce::int64 done, juce::int64 total)>& goOn = {});

    /** Deletes temporaries that an interrupted replacement of target left beside it; returns how
        many were removed. */
    static int removeLeftovers (const juce::File& target);

    /** A hidden sibling of target named as this writer names its temporaries, which no file holds
        yet: for a caller that writes beside a target itself, so removeLeftovers() finds what it left.
        Its name fits wherever target's does. */
    static juce::File newTemporaryFor (const juce::File& target, juce::Random&);
    /** The sibling a caller names as target's temporary when it should show: target's name followed
        by ".part", cut where that would be too long for the folder (ending in a hash of the whole). */
    static juce::File partFileFor (const juce::File& target);
    /** Whether candidate is named as a temporary of target is. */
    static bool isTemporaryOf (const juce::File& candidate, const juce::File& target);

    /** Moves a file the program could not read out of the way as it is, so that no replacement ever
        writes over it: beside it, its name followed by ".unreadable-" and today's date (and "-2",
        "-3"... when that name is taken). keptAs names the moved file; on failure the file stays
        where it was, and the caller must not replace it. */
    static juce::Result keepAside (const juce::File& refused, juce::File& keptAs);

private:
    struct Outcome;
    class Stream;

    juce::File target, temporary, chosen;
    std::shared_ptr<Outcome> outcome;
    FileError error;   // of the stream's making and of commit(); the stream's own writes are in outcome
    bool committed = false, keepTemporary = false;

    juce::Result fail (const juce::String& message);

    JUCE_DECLARE_NON_COPYABLE (SafeFileWriter)
};

} // namespace qm::eng
