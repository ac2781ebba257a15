/*
 * Measures how fast the drum kit plug-in renders one minute of audio from a dense stream of notes.
 * The hits are computed and sorted once before timing. Each timed pass then resets the plug-in and
 * walks the minute block by block, with one cursor handing every block the hits that fall inside
 * it.
 */
#include <benchmark/benchmark.h>

#include "drums/DrumKitPlugin.h"
#include "drums/DrumPattern.h"
#include "engine/core/Engine.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/plugins/PluginCache.h"
#include "engine/plugins/PluginManager.h"

#include <cmath>

namespace
{
    struct Hit { int note, velocity; juce::int64 sample; };

    // Every lane on every 32nd note at 120 bpm: all 32 voices stay busy.
    std::vector<Hit> busyMinute (double rate)
    {
        qm::DrumPattern pattern (4, 8, 1, 4);
        pattern.humanize = 0.2f;

        // Velocities run from 60 to 126, inside MIDI's range and never 0, which a note-on would
        // turn into a note-off. Lane 1, step 10 gives 83 % 67 = 16, so 76.
        for (int lane = 0; lane < qm::drums::numLanes; ++lane)
            for (int step = 0; step < pattern.stepCount(); ++step)
                pattern.setVelocity (lane, step, 60 + (step * 7 + lane * 13) % 67);

        std::vector<Hit> hits;
        // The factor 0.5 is the length of a beat in seconds at the 120 bpm given to expand, and
        // must change with it: beat 3 falls at 1.5 s, sample 72,000 at 48 kHz.
        for (const auto& e : pattern.expand (120.0, 99))
            hits.push_back ({ qm::drums::noteForLane (e.lane), e.velocity, (juce::int64) std::llround (e.beat * 0.5 * rate) });

        // The render loop moves through the hits with a single forward cursor, so they must be in
        // time order; a late one out of order would hold back those behind it.
        std::stable_sort (hits.begin(), hits.end(), [] (const Hit& a, const Hit& b) { return a.sample < b.sample; });
        return hits;
    }

    // One minute of a busy pattern through the drum kit plug-in in 512-sample blocks with their MIDI;
    // reported as times faster than real time.
    void drumKitBusyMinute (benchmark::State& state)
    {
        constexpr double rate = 48000.0;
        constexpr int blockSize = 512;
        const auto hits = busyMinute (rate);
        const auto total = (juce::int64) (60.0 * rate);

        const auto storage = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("qm-bench-drums");
        qm::eng::Engine engine ("QuillmereBench", nullptr, std::make_unique<qm::eng::EngineBehaviour>(),
                                qm::eng::Engine::Options { storage, false });
        engine.getPluginManager().createBuiltInType<qm::DrumKitPlugin>();

        qm::eng::Edit::Options options { engine, qm::eng::createEmptyEditState (engine), {} };
        options.numAudioTracks = 0;
        qm::eng::Edit edit (options);

        auto plugin = edit.getPluginCache().createNewPlugin (qm::DrumKitPlugin::xmlTypeName, {});
        auto* drumKit = dynamic_cast<qm::DrumKitPlugin*> (plugin.get());
        drumKit->initialise ({ rate, blockSize });

        juce::AudioBuffer<float> buffer (2, blockSize);
        qm::eng::MidiMessageArray midi;
        // Room is set aside before timing, so filling the array costs no growth for blocks of up
        // to 256 messages.
        midi.reserve (256);
        qm::eng::PluginRenderContext context;
        context.destBuffer = &buffer;
        context.bufferForMidiMessages = &midi;
        int busiest = 0;

        for (auto _ : state)
        {
            // With the plug-in reset and the cursor back at the first hit, every pass renders the
            // same minute.
            drumKit->reset();
            size_t next = 0;

            for (juce::int64 start = 0; start < total; start += blockSize)
            {
                // At these settings the minute is exactly 5,625 full blocks; the minimum matters
                // only if the rate or block size changes.
                const auto n = (int) juce::jmin ((juce::int64) blockSize, total - start);
                buffer.clear();
                midi.clear();

                // Times are in seconds from the block's start: a hit at sample 1,000 goes into the
                // block starting at 512, at 488 / 48,000 s, about 10.2 ms.
                for (; next < hits.size() && hits[next].sample < start + n; ++next)
                    midi.addMidiMessage (juce::MidiMessage::noteOn (10, hits[next].note, (juce::uint8) hits[next].velocity),
                                         (double) (hits[next].sample - start) / rate);

                context.bufferNumSamples = n;
                drumKit->applyToBuffer (context);
                benchmark::DoNotOptimize (buffer.getReadPointer (0));
            }

            int playing = 0;
            // Counted after the last block of a pass, so the counter shows the voices still held
            // at the end of the minute.
            for (int v = 0; v < qm::DrumKitPlayer::numVoices; ++v)
                playing += drumKit->getPlayerForTesting().getVoice (v).lane >= 0 ? 1 : 0;
            busiest = juce::jmax (busiest, playing);
        }

        state.counters["voices"] = busiest;
        // Each pass stands for 60 s of audio, and the rate flag divides by the time spent: a pass
        // of 100 ms reads as 600.
        state.counters["xRealTime"] = benchmark::Counter (60.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
    }
}

BENCHMARK (drumKitBusyMinute)->Unit (benchmark::kMillisecond);
