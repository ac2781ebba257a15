/*
 * Runs effects as plugins inside the playback engine and checks the audio and state they produce.
 * The fixture registers the effect types, puts an effect on a track and feeds it a buffer block by
 * block; the effect overwrites that buffer, so tests that need the input keep a copy. Expected
 * audio often comes from a newly made processor given the same parameters and samples directly,
 * which leaves the plugin's own work, such as fades, pauses and chunking, as what is under test.
 * Other tests follow parameters and bypass through stored state, undo and registration.
 */
#include "tests/engine/PlaybackTestKit.h"

#include "effects/Effect.h"
#include "effects/EffectCatalogue.h"
#include "effects/EffectRegistration.h"
#include "export/LoudnessMeterPlugin.h"
#include "tests/effects/ProcessorTestKit.h"
#include "tests/support/AllocationCounter.h"

#include <cmath>

namespace qm
{

namespace
{
    // Used for preparing effects, for play and for direct, so that plugin and reference processor
    // see the same block boundaries unless a test chooses otherwise.
    constexpr int block = 256;

    class EffectPluginTest : public eng::test::PlaybackTest
    {
    protected:
        void SetUp() override
        {
            // The types must be known to the engine before a track or a stored edit can create one
            // of them.
            effects::registerBuiltInEffects (*engine);
        }

        /** A new effect of the id on a new track, initialised at the rate. */
        Effect& addEffect (const juce::String& id, double rate = 48000.0, int blockSize = block)
        {
            auto track = addTrack (false);
            auto plugin = addPlugin (track->pluginList, effects::pluginTypeFor (id));
            auto* effect = dynamic_cast<Effect*> (plugin.get());

            // Throws because the fatal gtest assertions return void and cannot be used in a
            // function that returns a reference.
            if (effect == nullptr)
                throw std::runtime_error ("no effect");

            effect->baseClassInitialise ({ rate, blockSize });
            return *effect;
        }

        // Takes the value in the parameter's own units, such as 18 for a gain of 18 dB, not as a 0
        // to 1 proportion. The id must exist, since the lookup result is used unchecked.
        static void set (Effect& effect, const char* paramId, float value)
        {
            effect.getAutomatableParameterByID (paramId)->setParameter (value, juce::sendNotification);
        }

        /** Plays samples [from, to) of the buffer through the effect in engine blocks. */
        static void play (Effect& effect, juce::AudioBuffer<float>& audio, int from, int to, int blockSize = block)
        {
            for (int pos = from; pos < to; pos += blockSize)
            {
                eng::PluginRenderContext rc;
                rc.destBuffer = &audio;
                rc.bufferStartSample = pos;
                // The last block shrinks to what is left: 4096 to 5000 in blocks of 256 gives
                // three full blocks and one of 136.
                rc.bufferNumSamples = juce::jmin (blockSize, to - pos);
                effect.applyToBuffer (rc);
            }
        }

        /** The effect's processor run directly on a copy of samples [from, end) of the input. */
        static juce::AudioBuffer<float> direct (const juce::String& id, const std::vector<float>& p,
                                                const juce::AudioBuffer<float>& input, int from, double rate)
        {
            // Sample j of the result belongs to sample from + j of the input, so callers comparing
            // with the full buffer must add the offset themselves.
            juce::AudioBuffer<float> out (input.getNumChannels(), input.getNumSamples() - from);

            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                out.copyFrom (ch, 0, input, ch, from, out.getNumSamples());

            // A new processor has no history, so the result is also what an effect must produce if
            // it was reset exactly at sample from.
            auto processor = test::fx::make (id);
            test::fx::render (*processor, out, p, rate, block);
            return out;
        }

        // The dry signal as a bypassed effect must give it: held back by the latency so that
        // switching does not shift the audio in time. Before the latency has passed there is
        // nothing to give yet, so with a latency of 72, sample 71 is silent and sample 72 is input
        // sample 0.
        static float delayedInput (const juce::AudioBuffer<float>& input, int ch, int i, int latency)
        {
            return i >= latency ? input.getSample (ch, i - latency) : 0.0f;
        }
    };
}

TEST_F (EffectPluginTest, ParametersShowTheirValuesAsTextAndReadTextBack)
{
    auto& eq = addEffect ("eq");
    auto& crusher = addEffect ("bitcrusher");
    auto& delay = addEffect ("delay");

    const auto gain = eq.getAutomatableParameterByID ("b1gain");
    const auto freq = eq.getAutomatableParameterByID ("b1freq");
    const auto bits = crusher.getAutomatableParameterByID ("bits");
    const auto pingpong = delay.getAutomatableParameterByID ("pingpong");

    // The number format depends on the size of the value before rounding. Below 100 it has one
    // decimal, so 99.96 still shows as "100.0"; from 100 up it is whole, with halves going to the
    // even neighbour, so 100.5 gives 100 and 101.5 gives 102. The sign does not count towards the
    // size, as -150 shows. Switches show "On" or "Off" even for values outside 0 to 1.
    const struct { eng::AutomatableParameter* param; float value; const char* text; } cases[] =
    {
        { gain.get(), 2.5f, "2.5 dB" },       { freq.get(), 1500.0f, "1500 Hz" },
        { freq.get(), 99.96f, "100.0 Hz" },   { freq.get(), 100.5f, "100 Hz" },
        { freq.get(), 101.5f, "102 Hz" },     { bits.get(), -150.0f, "-150" },
        { bits.get(), 0.0f, "0.0" },          { pingpong.get(), 0.0f, "Off" },
        { pingpong.get(), 0.7f, "On" },       { pingpong.get(), 2.0f, "On" },
        { pingpong.get(), -1.0f, "Off" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.param->valueToString (c.value), c.text) << c.value;

    // Reading takes the number and drops the unit. "On" holds no number and is expected to read as
    // 0.
    EXPECT_EQ (gain->stringToValue ("12.5 dB"), 12.5f);
    EXPECT_EQ (pingpong->stringToValue ("On"), 0.0f);
    EXPECT_EQ (gain->getParameterName(), "Low");
    EXPECT_EQ (eq.getName(), "EQ");
}

// Compares three stretches: before the switch the output is the processor's own, during the ramp a
// mix, and afterwards exactly the delayed input. The outer two must match bit for bit; the ramp
// has a small tolerance because the mix is computed here separately and may round differently.
TEST_F (EffectPluginTest, BypassCrossFadesToTheDelayedInputAndLeavesTheProcessorIdle)
{
    for (const double rate : test::fx::sampleRates)
    {
        SCOPED_TRACE (rate);
        auto& limiter = addEffect ("limiter", rate);
        set (limiter, "gain", 18.0f);
        const auto p = test::fx::params ("limiter", { { "gain", 18.0f } });
        const int latency = (int) std::lround (limiter.getLatencySeconds() * rate);
        // With no latency the delayed input would equal the plain input, and the test could not
        // tell a compensated bypass from an uncompensated one.
        ASSERT_GT (latency, 0);

        const auto input = test::fx::noise (2, 8192, 0.3f);
        // Rendered over the whole input without a bypass. It stays valid as the wet side of the
        // ramp because the processor must keep receiving input until the fade has ended.
        const auto wet = direct ("limiter", p, input, 0, rate);
        auto audio = input;

        const int switchAt = 10 * block;
        play (limiter, audio, 0, switchAt);
        limiter.setBypassed (true, nullptr);
        play (limiter, audio, switchAt, audio.getNumSamples());

        // The fade lasts 5 ms: 240 samples at 48 kHz and 220 at 44.1 kHz, where 220.5 is cut down.
        // A further rate in sampleRates would need its own length here.
        const int ramp = rate == 48000.0 ? 240 : 220;
        float worst = 0.0f;

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < switchAt; ++i)
                ASSERT_EQ (audio.getSample (ch, i), wet.getSample (ch, i)) << i;

            for (int j = 0; j < ramp; ++j)
            {
                const int i = switchAt + j;
                // The wet share has already dropped on the first sample after the switch, to
                // 239/240 at 48 kHz, and reaches 0 on the last ramp sample, so the exact
                // comparison can start right after it.
                const float g = 1.0f - (float) (j + 1) / (float) ramp;
                const float expected = (1.0f - g) * delayedInput (input, ch, i, latency) + g * wet.getSample (ch, i);
                worst = juce::jmax (worst, std::abs (audio.getSample (ch, i) - expected));
            }

            for (int i = switchAt + ramp; i < audio.getNumSamples(); ++i)
                ASSERT_EQ (audio.getSample (ch, i), delayedInput (input, ch, i, latency)) << i;
        }

        EXPECT_LT (worst, 1.0e-5f);
    }
}

TEST_F (EffectPluginTest, BypassOffResetsTheProcessorAndFadesItIn)
{
    // Echoes of the first click would sound after the bypass if the delay kept its lines.
    auto& echo = addEffect ("delay");
    set (echo, "sync", 0.0f);
    // A delay of 100 ms is 4800 samples at 48 kHz, so the first echo of the click at sample 0
    // would land after the bypass ends at 4096, and the feedback would repeat it. Exact silence
    // from 4096 on therefore shows that the lines were emptied.
    set (echo, "time", 100.0f);
    set (echo, "feedback", 80.0f);

    juce::AudioBuffer<float> audio (2, 48000);
    audio.clear();
    audio.setSample (0, 0, 1.0f);
    play (echo, audio, 0, 2048);
    echo.setBypassed (true, nullptr);
    play (echo, audio, 2048, 4096);
    echo.setBypassed (false, nullptr);
    play (echo, audio, 4096, audio.getNumSamples());
    EXPECT_EQ (audio.getMagnitude (4096, audio.getNumSamples() - 4096), 0.0f);

    // The fade-in: a limiter started afresh at the switch, faded in over 5 ms.
    auto& limiter = addEffect ("limiter");
    set (limiter, "gain", 18.0f);
    // Bypassed before any audio is played, so the processor has nothing from the earlier blocks to
    // bring to the switch.
    limiter.setBypassed (true, nullptr);
    const auto input = test::fx::noise (2, 8192, 0.3f);
    auto out = input;
    const int switchAt = 8 * block;
    play (limiter, out, 0, switchAt);
    limiter.setBypassed (false, nullptr);
    play (limiter, out, switchAt, out.getNumSamples());

    // Starts at the switch, so its samples are indexed by j alone, while the input and the output
    // use switchAt + j.
    const auto fresh = direct ("limiter", test::fx::params ("limiter", { { "gain", 18.0f } }), input, switchAt, 48000.0);
    // The limiter's latency in samples at 48 kHz. The dry side reaches this far back past the
    // switch, so the delayed input must have been kept up to date during the bypass.
    const int latency = 72;
    float worst = 0.0f;

    for (int ch = 0; ch < 2; ++ch)
        for (int j = 0; j < out.getNumSamples() - switchAt; ++j)
        {
            // The mirror of the fade-out: the wet share is 1/240 on the first sample, reaches 1 on
            // the 240th and is held there by the jmin for the rest of the buffer.
            const float g = juce::jmin (1.0f, (float) (j + 1) / 240.0f);
            const float expected = (1.0f - g) * delayedInput (input, ch, switchAt + j, latency) + g * fresh.getSample (ch, j);
            worst = juce::jmax (worst, std::abs (out.getSample (ch, switchAt + j) - expected));
        }

    EXPECT_LT (worst, 1.0e-5f);
}

// A pause differs from a bypass in having no fade and no delay: the input comes through unchanged
// from the first paused sample, and the processor's output is back in full from the first sample
// after it.
TEST_F (EffectPluginTest, APausedEffectPassesItsInputAndStartsAfreshAfterwards)
{
    auto& echo = addEffect ("delay");
    set (echo, "sync", 0.0f);
    set (echo, "time", 50.0f);
    set (echo, "feedback", 80.0f);
    // A fully wet mix leaves no dry signal to cover differences, and with 50 ms of delay any echo
    // kept from before the pause would show in the exact comparison below.
    set (echo, "mix", 100.0f);

    auto audio = test::fx::noise (2, 24000, 0.3f);
    const auto input = audio;
    play (echo, audio, 0, 4096);

    echo.pausedForTake = true;
    EXPECT_EQ (echo.getLatencySeconds(), 0.0);
    play (echo, audio, 4096, 12288);
    EXPECT_TRUE (test::identical (audio, input, 0, 4096, 8192));
    EXPECT_TRUE (test::identical (audio, input, 1, 4096, 8192));

    echo.pausedForTake = false;
    play (echo, audio, 12288, 24000);
    // The reference hears only the input from 12288 on, so equality means that neither the audio
    // before the pause nor the audio during it reached the delay lines.
    const auto fresh = direct ("delay", test::fx::params ("delay", { { "sync", 0 }, { "time", 50 }, { "feedback", 80 }, { "mix", 100 } }),
                               input, 12288, 48000.0);

    for (int ch = 0; ch < 2; ++ch)
        for (int j = 0; j < fresh.getNumSamples(); ++j)
            ASSERT_EQ (audio.getSample (ch, 12288 + j), fresh.getSample (ch, j)) << j;
}

TEST_F (EffectPluginTest, LongBlocksGoInChunksAndOneChannelBuffersWork)
{
    const auto p = test::fx::params ("reverb", { { "mix", 60 } });
    const auto input = test::fx::noise (2, 5000, 0.3f);

    // Prepared for 16-sample blocks, the effect works in chunks of 64 whatever the engine sends.
    auto& reverb = addEffect ("reverb", 48000.0, 16);
    set (reverb, "mix", 60.0f);
    auto audio = input;
    // Engine blocks of 1000 samples, far above the 16 the effect was prepared for.
    play (reverb, audio, 0, audio.getNumSamples(), 1000);

    auto expected = input;
    auto processor = test::fx::make ("reverb");
    processor->prepare (48000.0, 64, 2);

    for (int start = 0; start < expected.getNumSamples(); start += 1000)
        for (int chunk = start; chunk < juce::jmin (start + 1000, expected.getNumSamples()); chunk += 64)
            processor->process (expected, chunk, juce::jmin (64, start + 1000 - chunk), p.data(), { 48000.0, 120.0 });

    EXPECT_TRUE (test::identical (audio, expected));

    // One channel: the processor gets the buffer as it is; the bypass fades that channel alone.
    auto& mono = addEffect ("reverb");
    set (mono, "mix", 60.0f);
    juce::AudioBuffer<float> one (1, 5000);
    one.copyFrom (0, 0, input, 0, 0, 5000);
    const auto oneIn = one;
    play (mono, one, 0, 4096);
    mono.setBypassed (true, nullptr);
    play (mono, one, 4096, 5000);

    juce::AudioBuffer<float> oneExpected (oneIn);
    auto monoProcessor = test::fx::make ("reverb");
    test::fx::render (*monoProcessor, oneExpected, p, 48000.0, block);
    EXPECT_TRUE (test::identical (one, oneExpected, 0, 0, 4096));
    // Skips the 240 samples of the fade. After it the input comes through without a shift, as the
    // reverb adds no latency.
    EXPECT_TRUE (test::identical (one, oneIn, 0, 4096 + 240, 5000 - 4096 - 240));
}

// The effect must notice a non-finite result, pass that block's input through and clear its
// processor. Without the clearing, a NaN in the reverb's feedback would circulate and spoil every
// later block.
TEST_F (EffectPluginTest, OneBadSampleCostsOneBlockAndNoMore)
{
    auto& reverb = addEffect ("reverb");
    set (reverb, "mix", 60.0f);

    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        // Drops the tail left from the previous bad value, so both passes start from the same
        // state.
        reverb.reset();
        auto audio = test::fx::noise (2, 48000, 0.3f);
        audio.setSample (1, 1000, bad);
        const auto input = audio;
        play (reverb, audio, 0, audio.getNumSamples());

        // The block holding the bad sample passes its input, the blocks after it are finite again.
        EXPECT_TRUE (test::identical (audio, input, 0, 768, block));
        EXPECT_TRUE (test::identical (audio, input, 1, 768, block));
        // The bad value is never finite, so this checks that the sample in the output is not
        // finite either: it is passed on, not replaced.
        EXPECT_TRUE (std::isfinite (audio.getSample (1, 1000)) == std::isfinite (bad));

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 1024; i < audio.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (audio.getSample (ch, i))) << i;

        // Finite output could also be silence, so the end of the buffer must still carry signal.
        EXPECT_GT (audio.getMagnitude (1, 40000, 8000), 0.01f);
    }
}

TEST_F (EffectPluginTest, AProcessorThatFailsToPreparePassesAudioUntilAPrepareSucceeds)
{
    // Throws the way running out of memory while building tables would, the first time only.
    struct FailsOnce final : Processor
    {
        int prepares = 0;

        void prepare (double, int, int) override
        {
            if (prepares++ == 0)
                throw std::bad_alloc();
        }

        void process (juce::AudioBuffer<float>& buffer, int start, int n, const float*, const ProcessContext&) override
        {
            buffer.clear (start, n);
        }

        double getLatencySeconds() const override    { return 0.01; }
    };

    // Added without addEffect, which would initialise the effect at once. This way the first
    // initialise already meets the replaced processor and its exception.
    auto track = addTrack (false);
    auto plugin = addPlugin (track->pluginList, effects::pluginTypeFor ("utility"));
    auto& effect = dynamic_cast<Effect&> (*plugin);
    effect.setProcessorForTesting (std::make_unique<FailsOnce>());

    EXPECT_NO_THROW (effect.baseClassInitialise ({ 48000.0, block }));
    // The processor itself would report 0.01 s. While it is unprepared the audio passes undelayed,
    // so the effect must report no latency, or the engine would compensate for a delay that is not
    // there.
    EXPECT_EQ (effect.getLatencySeconds(), 0.0);
    auto audio = test::fx::noise (2, 1024, 0.3f);
    const auto input = audio;
    play (effect, audio, 0, 1024);
    EXPECT_TRUE (test::identical (audio, input));

    effect.initialise ({ 48000.0, block });
    EXPECT_EQ (effect.getLatencySeconds(), 0.01);
    // The buffer still holds the noise from before, so silence afterwards proves that process ran.
    play (effect, audio, 0, 1024);
    EXPECT_EQ (audio.getMagnitude (0, 1024), 0.0f);
}

TEST_F (EffectPluginTest, ApplyingAllocatesNothingThroughRampsAndPauses)
{
    auto& echo = addEffect ("delay");
    auto& limiter = addEffect ("limiter");
    auto audio = test::fx::noise (2, 48000, 0.3f);
    int allocations = 0;

    const auto playCounted = [&] (Effect& effect, int from, int to)
    {
        // The counter lives only around play, which stands for the audio thread. Whatever
        // setBypassed allocates outside it is allowed.
        test::AllocationCounter counter;
        play (effect, audio, from, to);
        allocations += counter.count();
    };

    for (auto* effect : { &echo, &limiter })
    {
        // Each stretch is 16 blocks, long enough for a 5 ms fade to finish, so the counts cover
        // steady running, both ramps, the full bypass, the pause and the restart after it.
        playCounted (*effect, 0, 4096);
        effect->setBypassed (true, nullptr);
        playCounted (*effect, 4096, 8192);
        effect->setBypassed (false, nullptr);
        playCounted (*effect, 8192, 12288);
        effect->pausedForTake = true;
        playCounted (*effect, 12288, 16384);
        effect->pausedForTake = false;
        playCounted (*effect, 16384, 20480);
    }

    EXPECT_EQ (allocations, 0);
}

TEST_F (EffectPluginTest, AnEngineOffInAStoredStateBecomesTheBypassWithoutAnUndoStep)
{
    addTrack (false);
    // A separate copy of the state, so the plugin appended below reaches only the reopened edit.
    auto song = edit->state.createCopy();
    juce::ValueTree stored (eng::IDs::PLUGIN);
    stored.setProperty (eng::IDs::type, "quillmere.eq", nullptr);
    stored.setProperty (eng::IDs::enabled, false, nullptr);
    stored.setProperty ("b1gain", 4.5f, nullptr);
    song.getChildWithName (eng::IDs::TRACK).appendChild (stored, nullptr);

    auto reopened = makeEdit (song);
    auto* effect = dynamic_cast<Effect*> (eng::getAudioTracks (*reopened)[0]->pluginList[0]);
    ASSERT_NE (effect, nullptr);
    EXPECT_TRUE (effect->bypassed.get());
    EXPECT_TRUE (effect->isEnabled());
    // The stored properties must change as well as the live values, so that the next save holds
    // the bypass form.
    EXPECT_TRUE ((bool) effect->state[Effect::bypassedProperty]);
    EXPECT_TRUE ((bool) effect->state[eng::IDs::enabled]);
    // Opening an edit must not leave a step that the user could undo, which would bring the old
    // state back.
    EXPECT_FALSE (reopened->getUndoManager().canUndo());
    EXPECT_EQ (effect->getAutomatableParameterByID ("b1gain")->getCurrentValue(), 4.5f);
}

TEST_F (EffectPluginTest, ParametersLiveInTheStateUnderTheirIdsThroughUndoSaveAndRestore)
{
    auto& comp = addEffect ("compressor");
    auto threshold = comp.getAutomatableParameterByID ("threshold");
    EXPECT_EQ (threshold->getCurrentValue(), -18.0f);
    // A parameter at its default is not written to the state; the property appears with the first
    // change.
    EXPECT_FALSE (comp.state.hasProperty ("threshold"));

    // One transaction holds both the parameter and the preset name, so the single undo below takes
    // back both.
    edit->getUndoManager().beginNewTransaction();
    threshold->setParameter (-30.0f, juce::sendNotification);
    comp.setPresetName ("Gentle", &edit->getUndoManager());
    EXPECT_EQ ((float) comp.state["threshold"], -30.0f);
    EXPECT_EQ (comp.getPresetName(), "Gentle");

    auto reopened = makeEdit (edit->state.createCopy());
    auto* again = dynamic_cast<Effect*> (eng::getAudioTracks (*reopened)[0]->pluginList[0]);
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->getAutomatableParameterByID ("threshold")->getCurrentValue(), -30.0f);
    EXPECT_EQ (again->getPresetName(), "Gentle");

    edit->getUndoManager().undo();
    EXPECT_EQ (threshold->getCurrentValue(), -18.0f);
    EXPECT_EQ (comp.getPresetName(), "");

    // A restore adopts values and the bypass but keeps this effect's preset name.
    comp.setPresetName ("Mine", nullptr);
    juce::ValueTree other (eng::IDs::PLUGIN);
    other.setProperty ("ratio", 8.0f, nullptr);
    other.setProperty (Effect::bypassedProperty, true, nullptr);
    other.setProperty (Effect::presetProperty, "Theirs", nullptr);
    comp.restorePluginStateFromValueTree (other);
    EXPECT_EQ (comp.getAutomatableParameterByID ("ratio")->getCurrentValue(), 8.0f);
    EXPECT_TRUE (comp.bypassed.get());
    EXPECT_EQ (comp.getPresetName(), "Mine");
    EXPECT_EQ (threshold->getCurrentValue(), -18.0f);

    // The bypass follows undo too.
    edit->getUndoManager().beginNewTransaction();
    comp.setBypassed (false, &edit->getUndoManager());
    EXPECT_FALSE (comp.bypassed.get());
    edit->getUndoManager().undo();
    EXPECT_TRUE (comp.bypassed.get());
}

TEST_F (EffectPluginTest, TheThirtyOneTypesRegisterInOrderEachUnderTheNameItReports)
{
    const juce::StringArray order { "reverb", "delay", "eq", "compressor", "limiter", "gate", "deesser", "chorus",
                                    "overdrive", "amp", "tape", "utility", "convolution", "pingpong", "tapeecho",
                                    "tilt", "filter", "autowah", "transient", "multiband", "flanger", "phaser",
                                    "tremolo", "vibrato", "rotary", "widener", "distortion", "bitcrusher", "pitch",
                                    "denoise", "autotune" };
    // Registered after the effects, it marks their end: finding it directly behind the last id
    // shows that no further type was registered in between.
    engine->getPluginManager().createBuiltInType<LoudnessMeterPlugin>();

    auto names = engine->getPluginManager().getBuiltInTypeNames();
    const int first = names.indexOf ("quillmere.reverb");
    ASSERT_GE (first, 0);

    for (int i = 0; i < order.size(); ++i)
        EXPECT_EQ (names[first + i], "quillmere." + order[i]);

    EXPECT_EQ (names[first + order.size()], LoudnessMeterPlugin::xmlTypeName);

    for (const auto& id : order)
    {
        auto plugin = edit->getPluginCache().createNewPlugin ("quillmere." + id, {});
        auto* effect = dynamic_cast<Effect*> (plugin.get());
        ASSERT_NE (effect, nullptr) << id;
        EXPECT_EQ (effect->getPluginType(), "quillmere." + id);
        EXPECT_EQ (effect->definition->id, id);
        // Each parameter in the definition gives exactly one automatable parameter, with none
        // added by the plugin itself.
        EXPECT_EQ (effect->getAutomatableParameters().size(), (int) effect->definition->params.size());
    }

    // A catalogue without "tapeecho" leaves out that type alone.
    auto other = makeEngine (std::make_unique<eng::test::ProgramLimitsBehaviour>());
    const auto before = other->getPluginManager().getBuiltInTypeNames();
    effects::registerBuiltInEffectsForTesting (*other, [] (const juce::String& id) { return id != "tapeecho"; });
    auto expected = before;

    for (const auto& id : order)
        if (id != "tapeecho")
            expected.add ("quillmere." + id);

    EXPECT_EQ (other->getPluginManager().getBuiltInTypeNames(), expected);
}

TEST_F (EffectPluginTest, AnOfflineRenderEqualsTheProcessorsRunOnTheClip)
{
    constexpr double rate = 48000.0;
    const int length = 48000;

    // The plain track sounds in the first second, the effect track in the second; the render's
    // latency compensation must line both up with the timeline.
    auto plain = addTrack (false);
    plain->insertWaveClip ("Plain", writeFixture ("plain", 1.0), { { 0.0, 1.0 }, 0.0 }, false);
    auto track = addTrack (false);
    track->insertWaveClip ("Take", writeFixture ("take", 1.0), { { 1.0, 2.0 }, 0.0 }, false);

    const char* const chain[] = { "limiter", "vibrato", "tape" };
    // These must match the values set on the track's plugins below; a change to one side needs the
    // same change on the other.
    const std::vector<float> settings[] = { test::fx::params ("limiter", { { "gain", 12 } }),
                                            test::fx::params ("vibrato", { { "rate", 3 }, { "depth", 70 } }),
                                            test::fx::params ("tape", { { "drive", 60 }, { "mix", 50 } }) };

    for (auto* id : chain)
        addPlugin (track->pluginList, effects::pluginTypeFor (id));

    set (*dynamic_cast<Effect*> (track->pluginList[0]), "gain", 12.0f);
    set (*dynamic_cast<Effect*> (track->pluginList[1]), "rate", 3.0f);
    set (*dynamic_cast<Effect*> (track->pluginList[1]), "depth", 70.0f);
    set (*dynamic_cast<Effect*> (track->pluginList[2]), "drive", 60.0f);
    set (*dynamic_cast<Effect*> (track->pluginList[2]), "mix", 50.0f);

    const auto rendered = render (0.0, 2.0, rate);
    ASSERT_EQ (rendered.getNumSamples(), 2 * length);

    // Three seconds for a two-second comparison: the chain's output is read at i + latency, which
    // runs past the second second. The clip sits at length, where it starts on the timeline, so
    // processors whose output depends on the time since the start see the same silence first.
    juce::AudioBuffer<float> expected (2, 3 * length);
    expected.clear();
    int latency = 0;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            expected.setSample (ch, length + i, eng::test::fixtureSample (ch, i));

    for (size_t k = 0; k < std::size (chain); ++k)
    {
        auto processor = test::fx::make (chain[k]);
        test::fx::render (*processor, expected, settings[k], rate, 512);
        // Rounded to whole samples for each processor before adding, since each delays by a whole
        // number of samples.
        latency += (int) std::lround (processor->getLatencySeconds() * rate);
    }

    ASSERT_GT (latency, 0);

    for (int ch = 0; ch < 2; ++ch)
    {
        // The first second holds the plain clip plus whatever the effect chain gives before its
        // own clip sounds. Late or early compensation would shift one against the other.
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (rendered.getSample (ch, i), eng::test::fixtureSample (ch, i) + expected.getSample (ch, i + latency)) << i;

        for (int i = length; i < 2 * length; ++i)
            ASSERT_NEAR (rendered.getSample (ch, i), expected.getSample (ch, i + latency), 1.0e-6f) << i;
    }
}

} // namespace qm
