/*
 * Checks the loudness meter as a plug-in on the master track, first fed by hand and then by the
 * engine's own offline render. Both fixtures register the plug-in type with their engine before a
 * test creates or reloads an edit. Audio goes through the plug-in in blocks, `getLoudness` then
 * gives the readings, and `resetIntegrated` starts a new integrated measurement. The audio itself
 * must come out unchanged.
 */
#include "export/LoudnessMeterPlugin.h"
#include "tests/engine/EngineTestFixture.h"
#include "tests/engine/PlaybackTestKit.h"
#include "tests/support/ExportFixtures.h"

#include <cmath>

namespace qm
{

class LoudnessMeterPluginTest : public eng::test::EngineTest
{
protected:
    // The plug-in is created from its type name, both directly and when a saved edit is reopened,
    // so the type must be known to the engine first.
    LoudnessMeterPluginTest()
    {
        engine->getPluginManager().createBuiltInType<LoudnessMeterPlugin>();
    }

    // Renders the buffer through the plug-in in 256-sample blocks, as the engine's graph does.
    static void play (eng::Plugin& plugin, juce::AudioBuffer<float>& audio)
    {
        for (int pos = 0; pos < audio.getNumSamples(); pos += 256)
        {
            eng::PluginRenderContext rc;
            rc.destBuffer = &audio;
            rc.bufferStartSample = pos;
            // The last block is usually shorter: 4 s at 44.1 kHz is 176,400 samples, or 689 full
            // blocks and 16 samples. The context points at the whole buffer, so the plug-in has to
            // respect the start and length given here.
            rc.bufferNumSamples = juce::jmin (256, audio.getNumSamples() - pos);
            plugin.applyToBuffer (rc);
        }
    }
};

TEST_F (LoudnessMeterPluginTest, LivesOnTheMasterByItsTypeAloneAndMeasuresWithoutChangingAudio)
{
    auto edit = makeEdit();
    auto created = edit->getPluginCache().createNewPlugin (LoudnessMeterPlugin::xmlTypeName, {});
    ASSERT_NE (dynamic_cast<LoudnessMeterPlugin*> (created.get()), nullptr);
    edit->getMasterPluginList().insertPlugin (created, -1);

    auto* meter = dynamic_cast<LoudnessMeterPlugin*> (created.get());
    EXPECT_EQ (meter->getPluginType(), "quillmere.loudnessmeter");
    EXPECT_EQ (meter->getName(), "Loudness Meter");
    EXPECT_EQ (meter->state.getProperty (eng::IDs::type).toString(), "quillmere.loudnessmeter");

    // Reopening the saved state gives a loudness meter again.
    auto reopened = makeEdit (edit->state.createCopy());
    bool found = false;
    // Searches the whole list, so the test doesn't depend on where the plug-in ends up after
    // reloading.
    for (int i = 0; i < reopened->getMasterPluginList().size(); ++i)
        found = found || dynamic_cast<LoudnessMeterPlugin*> (reopened->getMasterPluginList()[i]) != nullptr;
    EXPECT_TRUE (found);

    // Must come before `play`, with the sample rate of the tone and the block size used there.
    meter->baseClassInitialise ({ 44100.0, 256 });
    auto audio = test::sine (4.0, 44100.0, -20.0);
    // `play` works in place, so the comparison needs a copy from before.
    const auto original = audio;
    play (*meter, audio);

    EXPECT_TRUE (test::identical (audio, original));

    const auto reading = meter->getLoudness();
    // The level is steady, so the three windows have to agree although they cover different
    // lengths of time.
    EXPECT_NEAR (reading.momentaryLufs, -20.0, 0.1);
    EXPECT_NEAR (reading.shortTermLufs, -20.0, 0.1);
    EXPECT_NEAR (reading.integratedLufs, -20.0, 0.1);

    // A render pushes blocks; the reset that follows it keeps them out of the next measurement.
    play (*meter, audio);
    meter->resetIntegrated();
    EXPECT_TRUE (std::isinf (meter->getLoudness().integratedLufs));
    // The reset leaves the momentary value alone, because the latest 400 ms of audio are still the
    // tone.
    EXPECT_NEAR (meter->getLoudness().momentaryLufs, -20.0, 0.1);
}

class LoudnessMeterRenderTest : public eng::test::PlaybackTest
{
protected:
    LoudnessMeterRenderTest()
    {
        engine->getPluginManager().createBuiltInType<LoudnessMeterPlugin>();
    }
};

TEST_F (LoudnessMeterRenderTest, MeasuresAnOfflineRenderOfTheMasterAndForgetsItAfterAReset)
{
    // The same 0.1 amplitude tone goes to each channel, as the channel argument is ignored.
    const auto tone = [] (int, juce::int64 i) { return (float) (0.1 * std::sin (juce::MathConstants<double>::twoPi * 997.0 * (double) i / 44100.0)); };
    auto track = addTrack();
    track->insertWaveClip ("Tone", writeFixture ("tone", 6.0, 44100.0, tone), { { 0.0, 6.0 }, 0.0 }, false);
    auto meter = addPlugin (edit->getMasterPluginList(), LoudnessMeterPlugin::xmlTypeName);
    auto* loudness = dynamic_cast<LoudnessMeterPlugin*> (meter.get());
    ASSERT_NE (loudness, nullptr);

    // The reference is measured on the rendered audio rather than taken as -20, so gain applied on
    // the way to the master doesn't upset the comparison.
    const auto rendered = render (0.0, 6.0, 44100.0);
    const auto reference = test::referenceLoudness (rendered, 44100.0);
    // The first read comes after the whole render, so about 60 blocks of 100 ms have to be kept
    // until then.
    const auto reading = loudness->getLoudness();

    EXPECT_NEAR (reading.integratedLufs, reference.integrated, 0.1);
    EXPECT_NEAR (reading.shortTermLufs, reference.shortTerm, 0.1);
    EXPECT_NEAR (reading.momentaryLufs, reference.momentary, 0.1);

    // As after an export: render again, then restart the measurement.
    render (0.0, 6.0, 44100.0);
    loudness->resetIntegrated();
    EXPECT_TRUE (std::isinf (loudness->getLoudness().integratedLufs));
}

} // namespace qm
