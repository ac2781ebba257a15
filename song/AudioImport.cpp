#include "song/AudioImport.h"

#include "engine/core/AudioFileManager.h"
#include "engine/core/Engine.h"
#include "engine/core/SafeFileWriter.h"
#include "engine/model/Edit.h"
#include "song/Session.h"

namespace qm
{
namespace
{
    constexpr int copyPieceBytes = 1 << 20;
    std::atomic<bool> copiesHeld { false };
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
        if (entry.copy == juce::File()
             || (entry.copy != source && ! (entry.copy.getParentDirectory().createDirectory() && entry.copy.create())))
        {
            entry.copy = juce::File();
            entry.state = State::failed;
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
                           state == State::ready, state == State::failed });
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

        if (const auto info = files.getInfo (entry->source); info.valid)
            entry->seconds = info.getLengthInSeconds();
        else
            entry->state = State::failed;
    }

    for (const auto& entry : entries)
    {
        while (copiesHeld && ! threadShouldExit())
            wait (5);

        if (threadShouldExit())
            return;

        if (entry->state.load() != State::waiting)
            continue;

        if (entry->copy != entry->source && ! copy (*entry))
        {
            if (threadShouldExit())
                return;

            entry->state = State::failed;
            continue;
        }

        entry->progress = 1.0f;
        entry->state = files.getInfo (entry->copy).valid ? State::ready : State::failed;
    }
}

bool AudioImport::copy (Entry& entry)
{
    juce::FileInputStream in (entry.source);

    if (! in.openedOk())
        return false;

    eng::SafeFileWriter writer (entry.copy);

    {
        auto out = writer.createStream();

        if (out == nullptr)
            return false;

        const auto total = juce::jmax ((juce::int64) 1, in.getTotalLength());
        juce::HeapBlock<char> piece (copyPieceBytes);
        juce::int64 done = 0;

        for (;;)
        {
            if (threadShouldExit())
                return false;

            const auto got = in.read (piece.get(), copyPieceBytes);

            if (got < 0 || in.getStatus().failed())
                return false;

            if (got == 0)
                break;

            if (! out->write (piece.get(), (size_t) got))
                return false;

            done += got;
            entry.progress = (float) juce::jmin (1.0, (double) done / (double) total);
        }

        if (done != in.getTotalLength())
            return false;
    }

    return writer.commit().wasOk();
}
} // namespace qm
