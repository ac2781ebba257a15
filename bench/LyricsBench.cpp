#include <benchmark/benchmark.h>

#include "prep/Lrc.h"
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

// A 1 MB lyrics file made to be slow to read: a stamp of 100,000 digits, 50,000 stamps on one
// line, a line of 100,000 opening brackets and 200,000 characters of words behind one stamp.
// Target: well under a second (under 100 ms).
void bmParseHostileLrc (benchmark::State& state)
{
    juce::String text;
    text << "[" << juce::String::repeatedString ("0", 100000) << "1:00.00]long stamp\n"
         << juce::String::repeatedString ("[00:01.00]", 50000) << "many stamps\n"
         << juce::String::repeatedString ("[", 100000) << "\n"
         << "[00:02.00]" << juce::String::repeatedString ("words ", 33000) << "\n"
         << juce::String::repeatedString ("[00:03.00]", 15000) << juce::String::repeatedString ("x", 50000) << "\n";

    for (auto _ : state)
        benchmark::DoNotOptimize (qm::lyrics::parseLrc (text));

    state.counters["bytes"] = (double) text.getNumBytesAsUTF8();
}
BENCHMARK (bmParseHostileLrc)->Unit (benchmark::kMillisecond);
} // namespace
