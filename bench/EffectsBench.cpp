/*
 * Measures the cost of the built-in effects, of the plug-in wrapped around them, of the Rubber
 * Band library alone and of JUCE's processors, all on equal terms. Each benchmark prepares its
 * processor first and then passes a lambda to runBlocks, which holds the only timed loop: it
 * copies a piece of a one-second source into a stereo block, lets the lambda process it, and
 * reports the speed. The registrations at the end pair effects with the yardsticks they are to be
 * read against.
 */
#include <benchmark/benchmark.h>

#include "effects/ConvolutionProcessor.h"
#include "effects/Effect.h"
#include "effects/EffectCatalogue.h"
#include "effects/EffectRegistration.h"
#include "engine/core/Engine.h"
#include "engine/model/Edit.h"
#include "engine/plugins/PluginCache.h"

#include <juce_dsp/juce_dsp.h>
#include <rubberband/RubberBandStretcher.h>

#include <cmath>

// The built-in processors on 48 kHz stereo in 256-sample blocks, beside three of JUCE's own DSP
// objects measured the same way. "x_realtime" is seconds of audio processed per second of CPU.
namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
// One second at 48 kHz; it must be larger than blockSize, as runBlocks wraps its position at the
// difference of the two.
constexpr int sourceLength = 48000;

juce::AudioBuffer<float> makeSource()
{
    juce::AudioBuffer<float> source (2, sourceLength);
    // The fixed seed gives the same noise in every run, so results can be compared. Samples lie
    // between -0.5 and 0.5: a random 0.75 becomes 0.25.
    juce::Random random (7);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < sourceLength; ++i)
            source.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

    return source;
}

// A voice-like tone (three harmonics) gliding around middle C, for the pitch processors.
juce::AudioBuffer<float> makeVoice()
{
    juce::AudioBuffer<float> voice (2, sourceLength);
    double phase = 0.0;

    for (int i = 0; i < sourceLength; ++i)
    {
        // The phase is summed in cycles sample by sample, so the wave stays unbroken while its
        // frequency moves. Over this second the sine's argument goes from 0 to 2.88, so the pitch
        // rises from 261.63 Hz to about 274 Hz, 0.8 of a semitone up, and comes back to about 265
        // Hz.
        phase += 261.63 * std::pow (2.0, 0.8 * std::sin (i * 6.0e-5) / 12.0) / sampleRate;
        const double w = juce::MathConstants<double>::twoPi * phase;
        // The harmonic weights add up to 1.75, so the level can't exceed 0.525.
        const auto x = static_cast<float> (0.3 * (std::sin (w) + 0.5 * std::sin (2.0 * w) + 0.25 * std::sin (3.0 * w)));
        voice.setSample (0, i, x);
        voice.setSample (1, i, x);
    }

    return voice;
}

const juce::AudioBuffer<float>& noiseSource()
{
    // Built on first use and then shared by the benchmarks, which only read it. As a default
    // argument it is evaluated before runBlocks begins, so making the noise is not timed.
    static const auto source = makeSource();
    return source;
}

// Runs one block per iteration, each a fresh stretch of the source (noise unless given).
template <typename ProcessBlock>
void runBlocks (benchmark::State& state, ProcessBlock&& processBlock, const juce::AudioBuffer<float>& source = noiseSource())
{
    juce::AudioBuffer<float> block (2, blockSize);
    int position = 0;

    for (auto _ : state)
    {
        // The lambdas process in place, so each pass needs a new copy or it would process its own
        // earlier output. The copy is timed too, equally for all processors.
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, source, ch, position, blockSize);

        // The position stays below 47,744, so a block read from it ends before sample 48,000. That
        // isn't a multiple of 256: the first lap runs 0, 256 and so on to 47,616, then continues
        // at 128, so the second lap cuts the source at other places.
        position = (position + blockSize) % (sourceLength - blockSize);
        processBlock (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    // 187,500 blocks in one second of CPU time are 48,000,000 samples, which reads as 1,000 times
    // real time.
    state.counters["x_realtime"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockSize / sampleRate,
                                                       benchmark::Counter::kIsRate);
}

/** Runs an effect with the values of its first preset (the settings it is used with), over its
    defaults, with `overrides` on top. */
void builtInEffect (benchmark::State& state, const char* effectId, std::vector<qm::ParamValue> overrides = {},
                    const juce::AudioBuffer<float>& source = noiseSource())
{
    const auto* def = qm::effects::findEffect (effectId);
    auto processor = def->processorFactory();
    std::vector<float> params;

    // The values are stored in the order of def->params because process receives them as a bare
    // array without ids.
    for (const auto& paramSpec : def->params)
        params.push_back (paramSpec.defaultValue);

    // Finds the slot by id; an id the effect doesn't have changes nothing and gives no message.
    auto set = [&] (const qm::ParamValue& v)
    {
        for (size_t k = 0; k < def->params.size(); ++k)
            if (def->params[k].id == v.id)
                params[k] = v.value;
    };

    // Defaults, then preset, then overrides: each later layer replaces the one before, so a preset
    // may name just some parameters. An effect without presets runs on its defaults.
    if (! def->presets.empty())
        for (const auto& v : def->presets.front().values)
            set (v);

    for (const auto& v : overrides)
        set (v);

    processor->prepare (sampleRate, blockSize, 2);
    const qm::ProcessContext context { sampleRate, 120.0 };

    // The parameter array is filled before timing and stays the same for every block, so no
    // parameter movement is measured.
    runBlocks (state, [&] (juce::AudioBuffer<float>& block) {
        processor->process (block, 0, blockSize, params.data(), context);
    }, source);

    // Read after prepare and the run, so it is the latency at this sample rate with these values.
    state.counters["latencyMs"] = processor->getLatencySeconds() * 1000.0;
}

const juce::AudioBuffer<float>& voiceSource()
{
    static const auto voice = makeVoice();
    return voice;
}

// Noise has no pitch to follow, so these effects get the harmonic tone instead.
void pitchOnVoice (benchmark::State& state, const char* effectId)
{
    builtInEffect (state, effectId, {}, voiceSource());
}

/** JUCE's bare convolution with one of the convolution reverb's responses. */
void bareConvolution (benchmark::State& state)
{
    juce::dsp::Convolution convolution { juce::dsp::Convolution::NonUniform { 512 } };
    // The response is loaded before prepare, so that JUCE has it ready for the first block; loaded
    // afterwards, it would arrive from a background thread and early blocks could run without it.
    convolution.loadImpulseResponse (qm::effects::ConvolutionProcessor::makeImpulse (static_cast<int> (state.range (0)), sampleRate),
                                     sampleRate, juce::dsp::Convolution::Stereo::yes, juce::dsp::Convolution::Trim::no,
                                     juce::dsp::Convolution::Normalise::yes);
    convolution.prepare ({ sampleRate, static_cast<juce::uint32> (blockSize), 2 });

    runBlocks (state, [&] (juce::AudioBuffer<float>& block) {
        juce::dsp::AudioBlock<float> audio (block);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (audio));
    });
}

/** An effect plug-in in a song on a real engine, set to its first preset like builtInEffect: what
    the plug-in adds around its processor (parameter copy, dry copy, non-finite check). */
void effectPlugin (benchmark::State& state, const char* effectId)
{
    struct Behaviour : public qm::eng::EngineBehaviour {};

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qm-effects-bench", {}, false);
    qm::eng::Engine::Options options;
    options.storageFolder = folder.getChildFile ("storage");
    options.useDefaultDeviceTypes = false;

    {
        // The inner scope destroys the plug-in, the edit and the engine before the folder holding
        // the engine's storage is deleted below.
        qm::eng::Engine engine ("QuillmereBench", nullptr, std::make_unique<Behaviour>(), options);
        // The effect types are registered first, since the plug-in is later requested from the
        // cache by its type name.
        qm::effects::registerBuiltInEffects (engine);
        qm::eng::Edit::Options editOptions { engine, qm::eng::createEmptyEditState (engine), {} };
        // The plug-in is called directly and sits on no track, so the edit needs none.
        editOptions.numAudioTracks = 0;
        qm::eng::Edit edit (editOptions);

        auto plugin = edit.getPluginCache().createNewPlugin (qm::effects::pluginTypeFor (effectId), {});
        const auto* def = qm::effects::findEffect (effectId);

        // Only the preset is applied here; parameters it doesn't name keep what the new plug-in
        // gave them. This comes before initialisation, so processing starts with the preset in
        // place.
        if (! def->presets.empty())
            for (const auto& v : def->presets.front().values)
                plugin->getAutomatableParameterByID (v.id)->setParameter (v.value, juce::dontSendNotification);

        plugin->baseClassInitialise ({ sampleRate, blockSize });

        runBlocks (state, [&] (juce::AudioBuffer<float>& block) {
            // The context is built anew for each block, so this small cost counts as part of the
            // plug-in's time.
            qm::eng::PluginRenderContext rc;
            rc.destBuffer = &block;
            rc.bufferNumSamples = blockSize;
            plugin->applyToBuffer (rc);
        });
    }

    folder.deleteRecursively();
}

/** The library alone, called as the pitch processors call it: chunks of `chunk` samples, the
    output taken as it comes, the scale set every chunk when `moving`. The yardstick for the two;
    `options` name the engine, so the faster one can be measured beside the finer one. */
void rubberBandAlone (benchmark::State& state, int options,
                      int chunk, bool moving)
{
    using RB = RubberBand::RubberBandStretcher;
    // Without threads of its own, the library does all its work on the calling thread, where the
    // benchmark's CPU time counts it.
    RB stretcher (static_cast<size_t> (sampleRate), 2, RB::OptionProcessRealTime | RB::OptionThreadingNever | options);
    stretcher.setMaxProcessSize (static_cast<size_t> (chunk));
    // A fixed scale of 0.5 is an octave down; a moving one starts at the original pitch.
    stretcher.setPitchScale (moving ? 1.0 : 0.5);
    juce::AudioBuffer<float> out (2, 4096);
    int chunks = 0;

    runBlocks (state, [&] (juce::AudioBuffer<float>& block) {
        // The chunk must divide blockSize, or the last one would read past the end of the block:
        // 256 makes one call a block, 128 makes two.
        for (int start = 0; start < blockSize; start += chunk)
        {
            // The scale swings by 0.3 of a semitone either way, about 0.983 to 1.017. The counter
            // runs on across blocks, so the movement is smooth: one cycle takes some 628 chunks,
            // about 1.7 s of audio at 128 samples.
            if (moving)
                stretcher.setPitchScale (std::pow (2.0, 0.3 * std::sin (++chunks * 0.01) / 12.0));

            const float* in[] = { block.getReadPointer (0, start), block.getReadPointer (1, start) };
            // The last argument says that more input follows, so the library doesn't treat this
            // chunk as the end of the sound.
            stretcher.process (in, static_cast<size_t> (chunk), false);

            // The library gives output in its own portions, at times none and at times more than
            // the buffer holds, so it is drained in pieces of at most 4,096 samples. The result is
            // discarded; only the work matters.
            for (int available = stretcher.available(); available > 0; available = stretcher.available())
                stretcher.retrieve (out.getArrayOfWritePointers(), static_cast<size_t> (std::min (available, 4096)));
        }
    }, voiceSource());
}

// Takes a processor already set up by its caller, so that what differs between the JUCE benchmarks
// stays in their own functions.
template <typename JuceProcessor>
void juceProcessor (benchmark::State& state, JuceProcessor& processor)
{
    processor.prepare ({ sampleRate, static_cast<juce::uint32> (blockSize), 2 });

    runBlocks (state, [&] (juce::AudioBuffer<float>& block) {
        juce::dsp::AudioBlock<float> audio (block);
        processor.process (juce::dsp::ProcessContextReplacing<float> (audio));
    });
}

void juceReverb (benchmark::State& state)
{
    juce::dsp::Reverb reverb;
    juceProcessor (state, reverb);
}

void juceCompressor (benchmark::State& state)
{
    juce::dsp::Compressor<float> compressor;
    // With these settings a steady -6 dB input, 12 dB above the threshold, comes out 4 dB above
    // it, at -14 dB. The noise peaks near -6 dB, so the compressor has work to do.
    compressor.setThreshold (-18.0f);
    compressor.setRatio (3.0f);
    compressor.setAttack (10.0f);
    compressor.setRelease (120.0f);
    juceProcessor (state, compressor);
}

void juceChorus (benchmark::State& state)
{
    juce::dsp::Chorus<float> chorus;
    juceProcessor (state, chorus);
}

} // namespace

// The second argument only names the result, as in builtInEffect/eq; those after it are passed on
// behind the state. The id must be one findEffect knows.
BENCHMARK_CAPTURE (builtInEffect, eq, "eq");
// Every section on: both cuts and all four bands.
BENCHMARK_CAPTURE (builtInEffect, eq_all_sections, "eq",
                   { { "lowcut", 80.0f }, { "highcut", 16000.0f }, { "b1gain", 3.0f }, { "b2gain", -2.0f },
                     { "b3gain", 2.0f }, { "b4gain", 1.5f } });
BENCHMARK_CAPTURE (builtInEffect, compressor, "compressor");
BENCHMARK_CAPTURE (builtInEffect, limiter, "limiter");
BENCHMARK_CAPTURE (builtInEffect, gate, "gate");
BENCHMARK_CAPTURE (builtInEffect, deesser, "deesser");
BENCHMARK_CAPTURE (builtInEffect, delay, "delay");
BENCHMARK_CAPTURE (builtInEffect, reverb, "reverb");
BENCHMARK_CAPTURE (builtInEffect, chorus, "chorus");
BENCHMARK_CAPTURE (builtInEffect, overdrive, "overdrive");
BENCHMARK_CAPTURE (builtInEffect, amp, "amp");
BENCHMARK_CAPTURE (builtInEffect, tape, "tape");
BENCHMARK_CAPTURE (builtInEffect, utility, "utility");
BENCHMARK_CAPTURE (builtInEffect, widener, "widener");
BENCHMARK_CAPTURE (builtInEffect, distortion, "distortion");
BENCHMARK_CAPTURE (builtInEffect, bitcrusher, "bitcrusher");
BENCHMARK_CAPTURE (builtInEffect, denoise, "denoise");
BENCHMARK_CAPTURE (builtInEffect, pingpong, "pingpong");
BENCHMARK_CAPTURE (builtInEffect, tapeecho, "tapeecho");
BENCHMARK_CAPTURE (builtInEffect, tilt, "tilt");
BENCHMARK_CAPTURE (builtInEffect, filter, "filter");
BENCHMARK_CAPTURE (builtInEffect, autowah, "autowah");
BENCHMARK_CAPTURE (builtInEffect, transient, "transient");
BENCHMARK_CAPTURE (builtInEffect, multiband, "multiband");
BENCHMARK_CAPTURE (builtInEffect, flanger, "flanger");
BENCHMARK_CAPTURE (builtInEffect, phaser, "phaser");
BENCHMARK_CAPTURE (builtInEffect, tremolo, "tremolo");
BENCHMARK_CAPTURE (builtInEffect, vibrato, "vibrato");
BENCHMARK_CAPTURE (builtInEffect, rotary, "rotary");
// The convolution reverb with each response, each beside JUCE's bare convolution with that response.
BENCHMARK_CAPTURE (builtInEffect, convolution_0_small_room, "convolution", { { "impulse", 0.0f } });
BENCHMARK_CAPTURE (builtInEffect, convolution_1_medium_room, "convolution", { { "impulse", 1.0f } });
BENCHMARK_CAPTURE (builtInEffect, convolution_2_large_hall, "convolution", { { "impulse", 2.0f } });
BENCHMARK_CAPTURE (builtInEffect, convolution_3_plate, "convolution", { { "impulse", 3.0f } });
BENCHMARK_CAPTURE (builtInEffect, convolution_4_spring, "convolution", { { "impulse", 4.0f } });
// Runs once for each of 0, 1, 2, 3 and 4, the same numbers the convolution effect gets as its
// impulse above.
BENCHMARK (bareConvolution)->DenseRange (0, 4);
// The effect plug-in around the utility and the limiter, beside the bare processors above.
BENCHMARK_CAPTURE (effectPlugin, utility, "utility");
BENCHMARK_CAPTURE (effectPlugin, limiter, "limiter");
using RB = RubberBand::RubberBandStretcher;
// Shared by several library benchmarks below, so that they differ only in the options added or
// left out.
constexpr int shifterOptions = RB::OptionEngineFiner | RB::OptionWindowShort | RB::OptionChannelsTogether;
constexpr int autoTuneOptions = shifterOptions | RB::OptionFormantPreserved | RB::OptionPitchHighConsistency;
BENCHMARK_CAPTURE (pitchOnVoice, pitch, "pitch");
// Whole blocks at a fixed scale: the gap between this and the line above is what the effect adds
// around the library.
BENCHMARK_CAPTURE (rubberBandAlone, pitch_library_alone, shifterOptions, 256, false);
// The same call with other engines and windows: what another choice could gain.
BENCHMARK_CAPTURE (rubberBandAlone, pitch_library_finer_standard_window, RB::OptionEngineFiner | RB::OptionChannelsTogether, 256, false);
// Leaves out the option that ties the channels together, which shows what that option costs or
// saves.
BENCHMARK_CAPTURE (rubberBandAlone, pitch_library_finer_channels_apart, RB::OptionEngineFiner | RB::OptionWindowShort, 256, false);
BENCHMARK_CAPTURE (rubberBandAlone, pitch_library_faster, RB::OptionEngineFaster | RB::OptionChannelsTogether, 256, false);
BENCHMARK_CAPTURE (rubberBandAlone, pitch_library_faster_short_window, RB::OptionEngineFaster | RB::OptionWindowShort | RB::OptionChannelsTogether, 256, false);
BENCHMARK_CAPTURE (pitchOnVoice, autotune, "autotune");
// Chunks of 128 with a moving scale, so the pitch is set twice in every block, unlike the fixed
// shift above.
BENCHMARK_CAPTURE (rubberBandAlone, autotune_library_alone, autoTuneOptions, 128, true);
// Differs from the line above only in not preserving formants, so the gap between them is the
// price of keeping them.
BENCHMARK_CAPTURE (rubberBandAlone, autotune_library_formants_moving, shifterOptions | RB::OptionPitchHighConsistency, 128, true);
BENCHMARK_CAPTURE (rubberBandAlone, autotune_library_faster, RB::OptionEngineFaster | RB::OptionChannelsTogether
                  | RB::OptionFormantPreserved | RB::OptionPitchHighConsistency, 128, true);
// The same as the line before with the short window added, so the effect of the window alone can
// be read off.
BENCHMARK_CAPTURE (rubberBandAlone, autotune_library_faster_short_window, RB::OptionEngineFaster | RB::OptionWindowShort
                  | RB::OptionChannelsTogether | RB::OptionFormantPreserved | RB::OptionPitchHighConsistency, 128, true);
// JUCE's own reverb, compressor and chorus, to be read beside the built-in effects of the same
// names; the reverb and chorus run on JUCE's defaults.
BENCHMARK (juceReverb);
BENCHMARK (juceCompressor);
BENCHMARK (juceChorus);
