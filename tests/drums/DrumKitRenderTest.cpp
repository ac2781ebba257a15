/*
 * Renders a whole drum clip through the playback engine and compares the samples where sound
 * appears with the samples computed from the pattern's own events. The kit is made of one-sample
 * clicks, so each hit leaves a single mark instead of a tail. The comparison runs both ways, which
 * catches lost hits as well as stray or late ones.
 */
#include "tests/engine/PlaybackTestKit.h"

#include "drums/DrumKitPlugin.h"
#include "drums/DrumStyleLibrary.h"
#include "engine/model/TempoSequence.h"
#include "engine/model/TempoSetting.h"
#include "engine/model/MidiClip.h"

#include <set>

namespace eng = qm::eng;

namespace
{
    class DrumKitRenderTest : public eng::test::PlaybackTest
    {
    protected:
        void SetUp() override
        {
            engine->getPluginManager().createBuiltInType<qm::DrumKitPlugin>();
        }

        // A folder kit whose every lane is a single click followed by silence, so each hit shows as one sample.
        juce::String clickKit()
        {
            const auto folder = temp.getChildFile ("Clicks");
            folder.createDirectory();
            juce::AudioBuffer<float> click (1, 64);
            click.clear();
            // The files have the rate the test renders at, so no resampling spreads the click over
            // its neighbours.
            click.setSample (0, 0, 1.0f);

            for (auto name : { "Kick", "Snare", "Rim", "Clap", "Closed hat", "Open hat",
                               "Low tom", "Mid tom", "High tom", "Crash", "Ride" })
                EXPECT_TRUE (qm::test::writeWav (folder.getChildFile (juce::String (name) + ".wav"), click, 48000.0));

            return "folder:" + folder.getFullPathName();
        }
    };
}

TEST_F (DrumKitRenderTest, EveryHitOfADrumClipLandsWithinOneSample)
{
    // At 100 bpm a beat lasts 0.6 s, so the eight-beat clip runs from 0.75 s to 5.55 s.
    constexpr double rate = 48000.0, bpm = 100.0, clipStart = 0.75;
    const auto beat = 60.0 / bpm;
    edit->getTempoSequence().getTempo (0)->setBpm (bpm);

    auto track = addTrack();
    auto kitPlugin = addPlugin (track->pluginList, qm::DrumKitPlugin::xmlTypeName, 0);
    auto* drumKit = dynamic_cast<qm::DrumKitPlugin*> (kitPlugin.get());
    ASSERT_NE (drumKit, nullptr);
    drumKit->setKit (clickKit());

    // Two swung, humanized bars of a style, written as notes the way a drum clip holds them.
    auto pattern = qm::drums::patternForStyle (*qm::drums::findStyle ("hiphop"), 2, 4, 4);
    const auto clipBeats = pattern.bars * pattern.beatsPerBar;
    auto clip = track->insertMIDIClip ("Hip-hop", { clipStart, clipStart + clipBeats * beat });
    std::set<juce::int64> expected;

    for (const auto& e : pattern.expand (clipBeats, 12345))
    {
        clip->getSequence().addNote (qm::drums::noteForLane (e.lane), e.beat, e.length, e.velocity, 0, &edit->getUndoManager());
        // A hit on beat 1 is due at 0.75 + 0.6 = 1.35 s, sample 64800. Lanes that hit together
        // share one entry.
        expected.insert ((juce::int64) std::llround ((clipStart + e.beat * beat) * rate));
    }

    // Guards against a pass on an almost empty clip.
    ASSERT_GT (expected.size(), 20u);

    const auto rendered = render (0.0, clipStart + clipBeats * beat + 0.1, rate);
    ASSERT_GT (rendered.getNumSamples(), 0);

    std::set<juce::int64> heard;
    for (int i = 0; i < rendered.getNumSamples(); ++i)
        if (rendered.getSample (0, i) != 0.0f || rendered.getSample (1, i) != 0.0f)
            heard.insert (i);

    // One sample either way allows for rounding on the way from beats to samples.
    auto near = [] (const std::set<juce::int64>& set, juce::int64 at)
    {
        return set.count (at - 1) + set.count (at) + set.count (at + 1) > 0;
    };

    for (auto at : expected)
        EXPECT_TRUE (near (heard, at)) << "nothing heard near sample " << at;

    for (auto at : heard)
        EXPECT_TRUE (near (expected, at)) << "unexpected sound at sample " << at;
}
