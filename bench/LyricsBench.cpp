#include <benchmark/benchmark.h>

#include "prep/LyricsTiming.h"

namespace
{
// Choosing among ten synced results of 80 lines for a 5-minute vocal of short sung phrases.
// Target: under 200 ms.
void bmChooseAndAlignTenResults (benchmark::State& state)
{
    constexpr double rate = 44100.0, seconds = 300.0;
    juce::AudioBuffer<float> vocal (1, (int) (seconds * rate));
    vocal.clear();
    juce::Random random (9);
    std::vector<double> phrases;

    for (double t = 2.0; t < seconds - 3.0; t += 1.5 + 0.02 * random.nextInt (60))
    {
        phrases.push_back (t);

        for (auto i = (int) (t * rate); i < (int) ((t + 1.2) * rate); ++i)
            vocal.setSample (0, i, random.nextFloat() - 0.5f);
    }

    std::vector<qm::LyricsResult> results;

    for (int r = 0; r < 10; ++r)
    {
        std::vector<qm::LyricLine> lines;

        for (int i = 0; i < 80; ++i)
            lines.push_back ({ phrases[(size_t) i * phrases.size() / 80] + 0.3 * r, "words of line " + juce::String (i) });

        results.push_back ({ "track", "artist", qm::lyrics::toLrc (lines), {}, seconds });
    }

    for (auto _ : state)
        benchmark::DoNotOptimize (qm::lyrics::chooseAndAlign (results, seconds, vocal, rate));
}
BENCHMARK (bmChooseAndAlignTenResults)->Unit (benchmark::kMillisecond);
} // namespace
