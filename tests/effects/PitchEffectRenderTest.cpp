/*
 * Renders two tracks with the same audio, one of them through the auto-tune set to pass only its
 * dry signal, and expects exactly twice the fixture's samples. The built-in effects are registered
 * before the test body runs, so that the plugin can be created by its type.
 */
#include "tests/engine/PlaybackTestKit.h"

#include "effects/Effect.h"
#include "effects/EffectCatalogue.h"
#include "effects/EffectRegistration.h"

namespace qm
{

namespace
{
    class PitchEffectRenderTest : public eng::test::PlaybackTest
    {
    protected:
        void SetUp() override
        {
            effects::registerBuiltInEffects (*engine);
        }
    };
}

TEST_F (PitchEffectRenderTest, AutoTuneDryShareLinesUpWithAnUntouchedTrack)
{
    // The same take on two tracks, one through the auto-tune at mix 0: the render's latency
    // compensation must make them add up sample for sample.
    const auto take = writeFixture ("take", 1.0);
    auto plain = addTrack (false);
    plain->insertWaveClip ("Plain", take, { { 0.0, 1.0 }, 0.0 }, false);
    auto tuned = addTrack (false);
    tuned->insertWaveClip ("Tuned", take, { { 0.0, 1.0 }, 0.0 }, false);

    auto plugin = addPlugin (tuned->pluginList, effects::pluginTypeFor ("autotune"));
    auto* effect = dynamic_cast<Effect*> (plugin.get());
    // The cast gives null for a plugin that is not an Effect, and the next line would dereference
    // it.
    ASSERT_NE (effect, nullptr);
    effect->getAutomatableParameterByID ("mix")->setParameter (0.0f, juce::sendNotification);

    const auto rendered = render (0.0, 1.0, 48000.0);
    ASSERT_EQ (rendered.getNumSamples(), 48000);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < rendered.getNumSamples(); ++i)
        {
            const float x = eng::test::fixtureSample (ch, i);
            // Doubling a float is exact, so no tolerance is needed. Tracks one sample apart would
            // give the sum of two neighbouring samples instead.
            ASSERT_EQ (rendered.getSample (ch, i), x + x) << ch << " " << i;
        }
}

} // namespace qm
