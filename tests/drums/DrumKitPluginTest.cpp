/*
 * Drives the drum kit plugin inside a real edit and checks its identity, kit changes, rate
 * changes, MIDI playback and allocation while rendering. The fixture puts one plugin on a track,
 * and the playback tests swap its synthesised kit for WAV files of constant 1.0, so an output
 * sample equals the summed gains of the sounding voices. Voices live on in the plugin between
 * render calls, so a second render hears what the first left ringing. The loaded kit follows the
 * plugin's state, whether a setter, undo or a direct write changes it.
 */
#include "tests/engine/EngineTestFixture.h"

#include "drums/DrumKitPlugin.h"
#include "drums/DrumSynth.h"
#include "tests/support/AllocationCounter.h"

using qm::DrumKitPlugin;
namespace eng = qm::eng;
namespace lanes = qm::drums::lanes;

namespace
{
    class DrumKitPluginTest : public eng::test::EngineTest
    {
    protected:
        void SetUp() override
        {
            // The type has to be registered first, because the plugin cache is then asked for it
            // by its XML type name.
            engine->getPluginManager().createBuiltInType<DrumKitPlugin>();
            edit = makeEdit();
            track = edit->insertNewAudioTrack ({ nullptr, nullptr });
            ASSERT_NE (track, nullptr);

            auto plugin = edit->getPluginCache().createNewPlugin (DrumKitPlugin::xmlTypeName, {});
            track->pluginList.insertPlugin (plugin, 0);
            // The cast gives access to members such as setKit and previewHit. The pointer owns
            // nothing; the plugin sits in the track's list.
            drumKit = dynamic_cast<DrumKitPlugin*> (plugin.get());
            ASSERT_NE (drumKit, nullptr);
        }

        // A folder kit whose every named lane is a constant 1.0 of 2000 samples.
        juce::String flatFolderKit()
        {
            const auto folder = temp.getChildFile ("Flat Kit");
            folder.createDirectory();
            // 2000 samples outlast a 512-sample block, so a voice started in one render is still
            // at full level in the next.
            juce::AudioBuffer<float> flat (1, 2000);
            juce::FloatVectorOperations::fill (flat.getWritePointer (0), 1.0f, 2000);

            // EXPECT rather than ASSERT, since gtest's ASSERT macros cannot be used in a function
            // that returns a value.
            for (auto name : { "Kick", "Snare", "Open hat", "Closed hat", "Low tom", "Ride" })
                EXPECT_TRUE (qm::test::writeWav (folder.getChildFile (juce::String (name) + ".wav"), flat, 48000.0));

            return "folder:" + folder.getFullPathName();
        }

        juce::AudioBuffer<float> render (eng::MidiMessageArray* midi, int n = 512, int channels = 2, int start = 0)
        {
            // The samples ahead of `start` stay in the returned buffer, so a test can check that
            // the plugin left them at zero.
            juce::AudioBuffer<float> buffer (channels, start + n);
            buffer.clear();
            eng::PluginRenderContext context;
            context.destBuffer = &buffer;
            context.bufferStartSample = start;
            context.bufferNumSamples = n;
            context.bufferForMidiMessages = midi;
            drumKit->applyToBuffer (context);
            return buffer;
        }

        static int firstSound (const juce::AudioBuffer<float>& b, int channel = 0)
        {
            // The buffer was cleared before rendering, so an exact comparison with zero is enough;
            // -1 means silence.
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (b.getSample (channel, i) != 0.0f)
                    return i;
            return -1;
        }

        std::unique_ptr<eng::Edit> edit;
        juce::ReferenceCountedObjectPtr<eng::AudioTrack> track;
        DrumKitPlugin* drumKit = nullptr;
    };
}

TEST_F (DrumKitPluginTest, IsAnInstrumentWithAClassicKitByDefault)
{
    EXPECT_EQ (drumKit->getPluginType(), "quillmere.drumkit");
    EXPECT_EQ (drumKit->getName(), "Drum Kit");
    EXPECT_TRUE (drumKit->takesMidiInput());
    EXPECT_TRUE (drumKit->isSynth());
    EXPECT_TRUE (drumKit->producesAudioWhenNoAudioInput());
    EXPECT_EQ (drumKit->getNumOutputChannelsGivenInputs (0), 2);
    EXPECT_EQ (drumKit->getNumOutputChannelsGivenInputs (1), 2);
    EXPECT_EQ (drumKit->getLatencySeconds(), 0.0);
    EXPECT_EQ (drumKit->getTailLength(), 3.0);
    EXPECT_TRUE (drumKit->getAutomatableParameters().isEmpty());

    EXPECT_EQ (drumKit->kitId.get(), "classic");
    // The default is reported without being stored: kitId reads "classic" while the state has no
    // such property.
    EXPECT_FALSE (drumKit->state.hasProperty ("kit"));
    ASSERT_NE (drumKit->getKit(), nullptr);
    EXPECT_EQ (drumKit->getKit()->name, "classic");
    EXPECT_EQ (drumKit->getKit()->sampleRate, 48000.0);
    EXPECT_EQ (track->pluginList[0], drumKit);
}

TEST_F (DrumKitPluginTest, KitChangesAreUndoableAndReloadTheKit)
{
    auto& um = edit->getUndoManager();
    um.clearUndoHistory();

    um.beginNewTransaction ("Change drum kit");
    drumKit->setKit ("studio");
    EXPECT_EQ (drumKit->state["kit"].toString(), "studio");
    EXPECT_EQ (drumKit->getKit()->name, "studio");

    um.undo();
    // Undo changes the state without going through setKit, so the kit has to follow the state
    // itself.
    EXPECT_EQ (drumKit->kitId.get(), "classic");
    EXPECT_EQ (drumKit->getKit()->name, "classic");
    um.redo();
    EXPECT_EQ (drumKit->kitId.get(), "studio");
    EXPECT_EQ (drumKit->getKit()->name, "studio");

    // The current id again adds nothing; "classic" while no property exists writes it.
    um.clearUndoHistory();
    // The same pointer afterwards shows that the kit was not rebuilt.
    const auto kitBefore = drumKit->getKit();
    drumKit->setKit ("studio");
    EXPECT_FALSE (um.canUndo());
    EXPECT_EQ (drumKit->getKit(), kitBefore);

    auto fresh = edit->getPluginCache().createNewPlugin (DrumKitPlugin::xmlTypeName, {});
    auto* other = dynamic_cast<DrumKitPlugin*> (fresh.get());
    ASSERT_NE (other, nullptr);
    track->pluginList.insertPlugin (fresh, 1);
    // Clears whatever the insertion recorded, so that canUndo below answers for setKit alone.
    um.clearUndoHistory();
    other->setKit ("classic");
    EXPECT_TRUE (other->state.hasProperty ("kit"));
    EXPECT_TRUE (um.canUndo());

    // A change of the state from elsewhere (loading, copying) reloads too.
    other->state.setProperty ("kit", "electronic", nullptr);
    // No message loop runs between the write and this check, so the reload may not be deferred.
    EXPECT_EQ (other->getKit()->name, "electronic");
}

TEST_F (DrumKitPluginTest, InitialiseReloadsOnlyForANewRate)
{
    const auto at48 = drumKit->getKit();
    // A rate 0.4 Hz off counts as the same one and keeps the kit.
    drumKit->initialise ({ 48000.4, 512 });
    EXPECT_EQ (drumKit->getKit(), at48);

    drumKit->initialise ({ 44100.0, 512 });
    const auto at44 = drumKit->getKit();
    ASSERT_NE (at44, at48);
    EXPECT_EQ (at44->sampleRate, 44100.0);
    EXPECT_EQ (at44->samples[lanes::kick].getNumSamples(), qm::drums::buildSynthKit ("classic", 44100.0)->samples[lanes::kick].getNumSamples());

    // The block size changes here too, which is no reason for a new kit either.
    drumKit->initialise ({ 44100.3, 256 });
    EXPECT_EQ (drumKit->getKit(), at44);
}

TEST_F (DrumKitPluginTest, PlaysMidiNotesAtTheirSamples)
{
    drumKit->setKit (flatFolderKit());

    eng::MidiMessageArray midi;
    // Event times are seconds from the start of the block, so 100.0 / 48000.0 means sample 100.
    midi.addMidiMessage (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 127), 100.0 / 48000.0);
    midi.addMidiMessage (juce::MidiMessage::noteOff (10, 36), 150.0 / 48000.0);
    midi.addMidiMessage (juce::MidiMessage::noteOn (10, 60, (juce::uint8) 127), 120.0 / 48000.0);   // no lane
    midi.addMidiMessage (juce::MidiMessage::noteOn (10, 38, (juce::uint8) 0), 130.0 / 48000.0);     // velocity 0
    // A fractional position of 200.4 sounds at sample 200. Note 43 has no lane in laneForNote, yet
    // the plugin plays it as the Low tom.
    midi.addMidiMessage (juce::MidiMessage::noteOn (10, 43, (juce::uint8) 127), 200.4 / 48000.0);   // Low tom
    midi.addMidiMessage (juce::MidiMessage::controllerEvent (10, 7, 100), 210.0 / 48000.0);

    const auto out = render (&midi, 512, 2, 64);
    EXPECT_EQ (firstSound (out), 64 + 100);
    // The kick is still at full level at its note-off and 49 samples later, so a note-off does not
    // end a hit.
    EXPECT_NEAR (out.getSample (0, 64 + 150), 1.0f, 1e-5f);
    EXPECT_NEAR (out.getSample (0, 64 + 199), 1.0f, 1e-5f);

    // Low tom pans -0.35: left gets more than right.
    const float angle = (-0.35f + 1.0f) * 3.1415927f * 0.25f;
    // Equal-power panning scaled so that the centre gives 1.0 per side. Here the angle is about
    // 0.51, so the tom adds about 1.234 on the left and 0.691 on the right to the kick's 1.0.
    EXPECT_NEAR (out.getSample (0, 64 + 200), 1.0f + std::cos (angle) * 1.4142135f, 1e-5f);
    EXPECT_NEAR (out.getSample (1, 64 + 200), 1.0f + std::sin (angle) * 1.4142135f, 1e-5f);
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);

    // A one-channel buffer takes both sides.
    drumKit->reset();
    // Without the reset, the earlier kick would still sound, as just 412 of its 2000 samples have
    // been played.
    eng::MidiMessageArray one;
    one.addMidiMessage (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 127), 0.0);
    EXPECT_NEAR (render (&one, 64, 1).getSample (0, 10), 2.0f, 1e-5f);
}

TEST_F (DrumKitPluginTest, AllNotesOffAndChokeThroughMidi)
{
    drumKit->setKit (flatFolderKit());

    eng::MidiMessageArray midi;
    midi.addMidiMessage (juce::MidiMessage::noteOn (10, 46, (juce::uint8) 127), 0.0);
    midi.addMidiMessage (juce::MidiMessage::noteOn (10, 44, (juce::uint8) 127), 300.0 / 48000.0);   // pedal hat chokes
    const auto out = render (&midi, 512);

    const float openGain = std::cos ((0.3f + 1.0f) * 3.1415927f * 0.25f) * 1.4142135f;
    EXPECT_NEAR (out.getSample (0, 299), openGain, 1e-5f);
    // The choke is a linear fade over 96 samples: 95 samples in, 1/96 of the open hat is left, and
    // at 96 it is gone. The closed hat has the same pan and so the same gain.
    EXPECT_NEAR (out.getSample (0, 300 + 95), openGain / 96.0f + openGain, 1e-5f);
    EXPECT_NEAR (out.getSample (0, 300 + 96), openGain, 1e-5f);   // the closed hat alone

    eng::MidiMessageArray off;
    // An array without messages, so the flag alone has to start the fade of the closed hat still
    // ringing from the last block.
    off.isAllNotesOff = true;
    const auto faded = render (&off, 512);
    EXPECT_NEAR (faded.getSample (0, 0), openGain, 1e-5f);
    EXPECT_EQ (faded.getSample (0, 96), 0.0f);
}

TEST_F (DrumKitPluginTest, RenderingDoesNotAllocate)
{
    drumKit->initialise ({ 48000.0, 512 });

    eng::MidiMessageArray midi;
    midi.reserve (64);
    juce::AudioBuffer<float> buffer (2, 512);
    eng::PluginRenderContext context;
    context.destBuffer = &buffer;
    context.bufferNumSamples = 512;
    context.bufferForMidiMessages = &midi;

    // One hit per lane, 48 samples apart; the eleventh falls at sample 480, inside the 512-sample
    // block.
    for (int lane = 0; lane < qm::drums::numLanes; ++lane)
        midi.addMidiMessage (juce::MidiMessage::noteOn (10, qm::drums::noteForLane (lane), (juce::uint8) 100), lane * 0.001);

    drumKit->setKit ("electronic");
    drumKit->previewHit (lanes::clap, 100);

    // Counting starts after the kit, the preview hit and the MIDI array are in place, since those
    // steps may allocate.
    qm::test::AllocationCounter counter;
    for (int block = 0; block < 100; ++block)
    {
        // Blocks 0, 25, 50 and 75 also take the all-notes-off path.
        midi.isAllNotesOff = block % 25 == 0;
        drumKit->applyToBuffer (context);
    }
    EXPECT_EQ (counter.count(), 0);
}
