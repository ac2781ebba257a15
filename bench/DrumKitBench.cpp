#include <benchmark/benchmark.h>

#include "drums/DrumKitPlayer.h"
#include "drums/DrumPattern.h"
#include "drums/KitLoader.h"

#include <cmath>

namespace
{
    struct Hit { int lane, velocity; juce::int64 sample; };

    // Every lane on every 32nd note at 120 bpm: all 32 voices stay busy.
    std::vector<Hit> busyMinute (double rate)
    {
        qm::DrumPattern pattern (4, 8, 1, 4);
        pattern.humanize = 0.2f;

        for (int lane = 0; lane < qm::drums::numLanes; ++lane)
            for (int step = 0; step < pattern.stepCount(); ++step)
                pattern.setVelocity (lane, step, 60 + (step * 7 + lane * 13) % 67);

        std::vector<Hit> hits;
        for (const auto& e : pattern.expand (120.0, 99))
            hits.push_back ({ e.lane, e.velocity, (juce::int64) std::llround (e.beat * 0.5 * rate) });

        std::stable_sort (hits.begin(), hits.end(), [] (const Hit& a, const Hit& b) { return a.sample < b.sample; });
        return hits;
    }

    // One minute of a busy pattern through the voice engine; reported as times faster than real time.
    void drumKitBusyMinute (benchmark::State& state)
    {
        constexpr double rate = 48000.0;
        constexpr int blockSize = 512;
        const auto hits = busyMinute (rate);
        const auto total = (juce::int64) (60.0 * rate);

        qm::DrumKitPlayer player;
        player.publishKit (qm::drums::loadKit ("classic", rate));
        juce::AudioBuffer<float> buffer (2, blockSize);
        int busiest = 0;

        for (auto _ : state)
        {
            player.requestReset();
            size_t next = 0;

            for (juce::int64 start = 0; start < total; start += blockSize)
            {
                const auto n = (int) juce::jmin ((juce::int64) blockSize, total - start);
                buffer.clear();
                player.beginBlock (buffer.getWritePointer (0), buffer.getWritePointer (1), n);

                for (; next < hits.size() && hits[next].sample < start + n; ++next)
                    player.noteOn (hits[next].lane, hits[next].velocity, (int) (hits[next].sample - start));

                player.endBlock();
                benchmark::DoNotOptimize (buffer.getReadPointer (0));
            }

            int playing = 0;
            for (int v = 0; v < qm::DrumKitPlayer::numVoices; ++v)
                playing += player.getVoice (v).lane >= 0 ? 1 : 0;
            busiest = juce::jmax (busiest, playing);
        }

        state.counters["voices"] = busiest;
        state.counters["xRealTime"] = benchmark::Counter (60.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
    }
}

BENCHMARK (drumKitBusyMinute)->Unit (benchmark::kMillisecond);
