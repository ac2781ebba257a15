#include "song/AudioImport.h"

#include "engine/core/AudioFileManager.h"
#include "engine/core/Engine.h"
#include "engine/core/SafeFileWriter.h"
#include "engine/model/Edit.h"
#include "song/Session.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qm
{
namespace
{
    std::atomic<bool> copiesHeld { false };

    // Makes the empty file that holds the copy's name; why not, as the system said.
    eng::FileError holdName (const juce::File& copy)
    {
        if (const auto made = eng::FileError::createDirectory (copy.getParentDirectory()); made.failed())
            return made;

        const auto fd = ::open (copy.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);

        if (fd < 0)
            return eng::FileError::fromErrno (errno);

        ::close (fd);
        return {};
    }
}

void AudioImport::holdCopiesForTesting (bool hold)
{
    copiesHeld = hold;
}

AudioImport::AudioImport (Session& session, const juce::Array<juce::File>& sources)
    : juce::Thread ("Audio import"), files (session.edit->engine.getAudioFileManager())
{
    juce::Array<juce::File> claimed;

    for (const auto& source : sources)
    {
        auto& entry = *entries.emplace_back (std::make_unique<Entry>());
        entry.source = source;
        entry.copy = session.isFolderGone() ? juce::File() : session.importedCopyFor (source, claimed);
        claimed.add (entry.copy);

        // The empty file holds the name until the copy is put in its place.
        if (entry.copy == juce::File())
            fail (entry, eng::FileError::of (eng::FileError::Cause::gone));
        else if (const auto held = entry.copy != source ? holdName (entry.copy) : eng::FileError(); held.failed())
        {
            entry.copy = juce::File();
            fail (entry, held);
        }
    }

    startThread (juce::Thread::Priority::low);
}

AudioImport::~AudioImport()
{
    stopThread (-1);   // within one piece of a copy

    for (const auto& entry : entries)
        if (! entry->taken && entry->copy != juce::File() && entry->copy != entry->source)
            entry->copy.deleteFile();
}

std::vector<AudioImport::Item> AudioImport::items() const
{
    std::vector<Item> shown;

    for (const auto& entry : entries)
    {
        const auto state = entry->state.load();
        shown.push_back ({ entry->source, entry->copy, entry->seconds.load(), entry->progress.load(),
                           state == State::ready, state == State::failed,
                           state == State::failed ? entry->error : eng::FileError() });
    }

    return shown;
}

bool AudioImport::isFinished() const
{
    return std::none_of (entries.begin(), entries.end(), [] (const auto& e) { return e->state.load() == State::waiting; });
}

void AudioImport::take (int index)
{
    if (juce::isPositiveAndBelow (index, (int) entries.size()))
        entries[(size_t) index]->taken = true;
}

void AudioImport::fail (Entry& entry, eng::FileError error)
{
    entry.error = error;
    entry.state = State::failed;   // after the error: the message thread reads it once it sees this
}

void AudioImport::run()
{
    // Every length first, so that all the clips' places show while the copies are written; a file
    // the engine can't read is not copied at all.
    for (const auto& entry : entries)
    {
        if (threadShouldExit())
            return;

        if (entry->state.load() != State::waiting)
            continue;

        // Opened first on its own, so that a file that is missing or refused is told from one whose
        // bytes are no audio (without waiting on a named pipe for a writer).
        if (const auto fd = ::open (entry->source.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); fd < 0)
        {
            fail (*entry, eng::FileError::fromErrno (errno));
            continue;
        }
        else
        {
            ::close (fd);
        }

        if (const auto info = files.getInfo (entry->source); info.valid)
            entry->seconds = info.getLengthInSeconds();
        else
            fail (*entry, eng::FileError::of (eng::FileError::Cause::unreadableFormat));
    }

    for (const auto& entry : entries)
    {
        while (copiesHeld && ! threadShouldExit())
            wait (5);

        if (threadShouldExit())
            return;

        if (entry->state.load() != State::waiting)
            continue;

        if (entry->copy != entry->source)
        {
            const auto copied = eng::SafeFileWriter::copyFile (entry->source, entry->copy, [this, &entry] (juce::int64 done, juce::int64 total)
            {
                entry->progress = (float) juce::jmin (1.0, (double) done / (double) juce::jmax ((juce::int64) 1, total));
                return ! threadShouldExit();
            });

            if (threadShouldExit())
                return;

            if (copied.failed())
            {
                fail (*entry, copied);
                continue;
            }
        }

        entry->progress = 1.0f;

        if (files.getInfo (entry->copy).valid)
            entry->state = State::ready;
        else
            fail (*entry, eng::FileError::of (eng::FileError::Cause::changedWhileRead));
    }
}
} // namespace qm
