/*
 * Turns finished recordings into clips on their tracks. A plain recording's file goes into its
 * clip as it is. A loop recording is first cut into pass files, then gets its clip and its list of
 * takes, and loses its continuous file last. In that order, a failed cut or clip insertion costs
 * only the new pass files, and the recording itself stays on disk.
 */
#include "engine/playback/TakePlacement.h"

#include "engine/core/IDs.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/SourceFileReference.h"
#include "engine/playback/TakeFiles.h"

namespace qm::eng::takePlacement
{

namespace
{
    constexpr double shortestPassSeconds = 0.1;

    AudioTrack* findTrack (const Edit& edit, EditItemID id)
    {
        for (auto* track : getAudioTracks (edit))
            if (track->itemID == id)
                return track;

        return nullptr;
    }

    // Copies the range into a mono 24-bit file at the reader's rate. The writer or stream closes
    // the file on return, so after a failure the caller can delete what was left of dest.
    bool writePass (juce::AudioFormatReader& reader, juce::int64 start, juce::int64 length, const juce::File& dest)
    {
        auto stream = std::make_unique<juce::FileOutputStream> (dest);

        if (stream->failedToOpen())
            return false;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), reader.sampleRate, 1, 24, {}, 0));

        if (writer == nullptr)
            return false;

        // Once made, the writer owns the stream and deletes it; releasing it any earlier would
        // leak it when createWriterFor fails.
        stream.release();
        return writer->writeFromAudioReader (reader, start, length);
    }

    /** The pass files of a loop take, in order; empty (and nothing left behind) on failure. */
    juce::Array<juce::File> cutPasses (const Edit& edit, const WaveRecorder& recorder, juce::int64 length)
    {
        auto& setup = recorder.getSetup();
        auto loopLength = setup.loopEnd - setup.loopStart;
        auto shift = (juce::int64) std::llround (setup.shift * setup.sampleRate);
        auto shortest = (juce::int64) std::ceil (shortestPassSeconds * setup.sampleRate);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (recorder.getFile().createInputStream().release(), true));
        juce::Array<juce::File> passes;

        if (reader == nullptr)
            return {};

        for (juce::int64 k = 0;; ++k)
        {
            // Pass k covers one loop length, moved by shift and clipped to the recording. With a
            // loop of 96000, a shift of -480 and 200000 samples, the passes are 0..95520,
            // 95520..191520 and 191520..200000.
            auto start = juce::jmax ((juce::int64) 0, k * loopLength + shift);
            auto end = juce::jmin (length, (k + 1) * loopLength + shift);

            if (start >= length)
                break;

            // Skips rather than stops, because a negative shift can leave the first pass too
            // short, or even with its end before 0, while later ones are full length.
            if (end - start < shortest)
                continue;

            auto dest = takeFiles::nextTakeFileBeside (edit, recorder.getFile(), passes);

            if (! writePass (*reader, start, end - start, dest))
            {
                dest.deleteFile();

                for (auto& f : passes)
                    f.deleteFile();

                return {};
            }

            passes.add (dest);
        }

        return passes;
    }

    void placeLoopTake (Edit& edit, AudioTrack& track, const WaveRecorder& recorder, juce::int64 length)
    {
        auto& setup = recorder.getSetup();
        auto passes = cutPasses (edit, recorder, length);

        if (passes.isEmpty())
            return;

        // The clip plays the last complete pass, or the partial one when none is complete.
        auto loopLength = setup.loopEnd - setup.loopStart;
        // Each complete pass replaces the one before, so the last wins. Passes of 96000, 96000 and
        // 58000 samples in a 96000 loop select the second; if all are partial, the first stays.
        auto source = passes.getFirst();

        for (auto& pass : passes)
        {
            std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (pass.createInputStream().release(), true));

            if (reader != nullptr && reader->lengthInSamples >= loopLength)
                source = pass;
        }

        auto rate = setup.sampleRate;
        auto clip = track.insertWaveClip (source.getFileNameWithoutExtension(), source,
                                          { { (double) setup.loopStart / rate, (double) setup.loopEnd / rate }, 0.0 }, false);

        if (clip == nullptr)
        {
            for (auto& f : passes)
                f.deleteFile();

            return;
        }

        // The list is filled without an undo manager while nothing refers to it yet; appending it
        // to the clip is the one step that undo records.
        juce::ValueTree takes (IDs::TAKES);

        for (auto& pass : passes)
        {
            juce::ValueTree take (IDs::TAKE);
            take.setProperty (IDs::source, SourceFileReference::sourceTextFor (edit, pass), nullptr);
            takes.appendChild (take, nullptr);
        }

        clip->state.appendChild (takes, &edit.getUndoManager());
        recorder.getFile().deleteFile();
    }
}

void placeTakes (Edit& edit, const std::vector<std::unique_ptr<WaveRecorder>>& recorders)
{
    for (auto& recorder : recorders)
    {
        auto& setup = recorder->getSetup();
        auto length = recorder->getNumSamplesWritten();

        if (length == 0)
        {
            recorder->getFile().deleteFile();
            continue;
        }

        auto* track = findTrack (edit, setup.track);

        if (track == nullptr)
            continue;

        if (setup.isLoopRecording())
        {
            placeLoopTake (edit, *track, *recorder, length);
            continue;
        }

        // A punch-in at -0.5 s with 2 s recorded gives a clip from 0 to 1.5 s with offset 0.5. A
        // take that ends at or before 0 gets no clip, and its file is kept.
        auto start = setup.punchInTime;
        auto end = start + (double) length / setup.sampleRate;

        if (end > 0.0)
            track->insertWaveClip (recorder->getFile().getFileNameWithoutExtension(), recorder->getFile(),
                                   { { juce::jmax (0.0, start), end }, juce::jmax (0.0, -start) }, false);
    }
}

} // namespace qm::eng::takePlacement
