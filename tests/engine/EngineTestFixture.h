/*
 * Gives engine tests a fixture that builds a real engine and edits on top of it, plus helpers for
 * audio files and consistency checks. The engine exists as soon as the fixture is constructed, and
 * its storage and the default edit file both lie inside the fixture's temporary folder. Edits are
 * built over a ValueTree, so a test can change the tree and then check that the edit's objects
 * followed it.
 */
#pragma once

#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/core/IDs.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/EditFileOperations.h"
#include "engine/plugins/PluginCache.h"
#include "engine/plugins/PluginManager.h"
#include "engine/testing/MidiRecorderPlugin.h"
#include "engine/testing/TestDelayPlugin.h"
#include "engine/testing/TestGainPlugin.h"
#include "tests/support/TestSupport.h"

namespace qm::eng::test
{

/** The limits the program asks for: 400 tracks, 1500 clips, 12 / 32 / 24 plug-ins. */
struct ProgramLimitsBehaviour : public EngineBehaviour
{
    EditLimits getEditLimits() override     { return { 400, 1500, 12, 32, 24 }; }
};

/** A real engine on a private storage folder, with the test plug-ins registered after the engine's own. */
class EngineTest : public ::testing::Test
{
protected:
    qm::test::TempFolder temp;
    // Must stay declared after temp: its initialiser calls makeEngine, which reads temp, and
    // members are destroyed in reverse, so the engine goes before its folder.
    std::unique_ptr<Engine> engine = makeEngine (std::make_unique<ProgramLimitsBehaviour>());

    std::unique_ptr<Engine> makeEngine (std::unique_ptr<EngineBehaviour> behaviour)
    {
        Engine::Options options;
        // The same folder on each call, so a test that resets its engine and makes another finds
        // what the first one stored.
        options.storageFolder = temp.getChildFile ("storage");
        options.useDefaultDeviceTypes = false;

        auto e = std::make_unique<Engine> ("QuillmereTest", nullptr, std::move (behaviour), options);
        e->getPluginManager().createBuiltInType<testing::TestGainPlugin>();
        e->getPluginManager().createBuiltInType<testing::TestDelayPlugin>();
        e->getPluginManager().createBuiltInType<testing::MidiRecorderPlugin>();
        return e;
    }

    /** An edit over the state (a new empty one when invalid) whose edit file is the given file. */
    static std::unique_ptr<Edit> makeEdit (Engine& e, juce::ValueTree state, const juce::File& editFile)
    {
        if (! state.isValid())
            state = createEmptyEditState (e);

        Edit::Options options { e, state, ProjectItemID::fromProperty (state, IDs::projectID) };
        // Both lambdas capture the file by value, since they may be called after this function's
        // parameters are gone.
        options.editFileRetriever = [editFile] { return editFile; };
        options.filePathResolver = [editFile] (const juce::String& path)
        {
            // A relative path is taken from the edit file's folder: beside
            // Song/Song.quillmereedit, "take.wav" becomes Song/take.wav.
            return juce::File::isAbsolutePath (path) ? juce::File (path) : editFile.getSiblingFile (path);
        };
        options.numAudioTracks = 0;
        return std::make_unique<Edit> (options);
    }

    std::unique_ptr<Edit> makeEdit (juce::ValueTree state = {}, juce::File editFile = {})
    {
        if (editFile == juce::File())
            editFile = temp.getChildFile ("Song/Song.quillmereedit");

        return makeEdit (*engine, state, editFile);
    }

    /** A 48 kHz stereo WAV of the given length whose samples count up, so every sample is recognisable. */
    static juce::File writeRampWav (const juce::File& file, double seconds, double sampleRate = 48000.0)
    {
        juce::AudioBuffer<float> buffer (2, juce::roundToInt (seconds * sampleRate));

        // The ramp restarts every 1000 samples and the right channel is the left negated: sample
        // 250 is 0.25 and -0.25, and the peak stays at 0.999, below full scale.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, (float) ((i % 1000) * 0.001 * (ch == 0 ? 1.0 : -1.0)));

        file.getParentDirectory().createDirectory();
        // EXPECT, because gtest's ASSERT macros only work in functions returning void; the file is
        // returned even if writing failed.
        EXPECT_TRUE (qm::test::writeWav (file, buffer, sampleRate, 24));
        return file;
    }

    /** The object lists (tracks, their clips and plug-ins) show exactly the tree's children, in order. */
    static void expectObjectsMatchTree (Edit& edit)
    {
        juce::Array<juce::ValueTree> trackStates;

        for (const auto& child : edit.state)
            if (child.hasType (IDs::TRACK) || child.hasType (IDs::MARKERTRACK))
                trackStates.add (child);

        // A failed ASSERT leaves only this helper, not the calling test. Checking the sizes first
        // keeps the indexing below in range.
        ASSERT_EQ (edit.getTracks().size(), trackStates.size());

        for (int i = 0; i < trackStates.size(); ++i)
        {
            auto* track = edit.getTracks()[i].get();
            // ValueTree's == asks whether both refer to the same underlying node, so an equal copy
            // would fail.
            ASSERT_TRUE (track->state == trackStates[i]);

            auto* clipTrack = dynamic_cast<ClipTrack*> (track);
            ASSERT_NE (clipTrack, nullptr);

            juce::Array<juce::ValueTree> clipStates, pluginStates;

            for (const auto& child : track->state)
            {
                // Clips and plug-ins are gathered apart, so only the order within each kind
                // counts, not how they interleave.
                if (child.hasType (IDs::AUDIOCLIP) || child.hasType (IDs::MIDICLIP) || child.hasType (IDs::MARKERCLIP))
                    clipStates.add (child);
                else if (child.hasType (IDs::PLUGIN))
                    pluginStates.add (child);
            }

            ASSERT_EQ (clipTrack->getClips().size(), clipStates.size());

            for (int c = 0; c < clipStates.size(); ++c)
            {
                EXPECT_TRUE (clipTrack->getClips()[c]->state == clipStates[c]);
                EXPECT_EQ (clipTrack->getClips()[c]->getClipTrack(), clipTrack);
            }

            // Plug-in children are compared for audio tracks only.
            if (auto* audioTrack = dynamic_cast<AudioTrack*> (track))
            {
                ASSERT_EQ (audioTrack->pluginList.size(), pluginStates.size());

                for (int p = 0; p < pluginStates.size(); ++p)
                    EXPECT_TRUE (audioTrack->pluginList[p]->state == pluginStates[p]);
            }
        }
    }
};

} // namespace qm::eng::test
