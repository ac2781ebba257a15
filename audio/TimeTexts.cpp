/*
 * Plain calculations without shared state: they format times and latencies, and pick or judge
 * audio device values. Both time texts clamp negative times to zero, round once to a whole number
 * of the smallest unit, then split that integer, so a rounding carry reaches the larger fields.
 */
#include "audio/TimeTexts.h"

#include <cmath>

namespace qm
{

// std::llround takes halves away from zero, as the texts need (juce::roundToInt takes them to even).

juce::String barBeatTickText (double timeSeconds, double bpm, int beatsPerBar)
{
    constexpr juce::int64 ticksPerBeat = 960;
    // At 120 bpm and 4 beats a bar, 2.25 s is 4,320 ticks: beat index 4 with 480 left over, shown
    // as 2.1.480.
    const auto ticks = std::llround (std::max (timeSeconds, 0.0) * bpm / 60.0 * (double) ticksPerBeat);
    const juce::int64 n = std::max (beatsPerBar, 1);
    const auto beatIndex = ticks / ticksPerBeat;

    return juce::String (beatIndex / n + 1) + "." + juce::String (beatIndex % n + 1) + "."
         + juce::String (ticks % ticksPerBeat).paddedLeft ('0', 3);
}

juce::String minutesSecondsText (double timeSeconds)
{
    // 59.9996 s becomes 60,000 ms and so reads 1:00.000, not 0:60.000.
    const auto ms = std::llround (std::max (timeSeconds, 0.0) * 1000.0);
    const auto minutes = ms / 60000;
    const auto seconds = ms / 1000 - 60 * minutes;

    return juce::String (minutes) + ":" + juce::String (seconds).paddedLeft ('0', 2) + "."
         + juce::String (ms % 1000).paddedLeft ('0', 3);
}

juce::String latencyText (int samples, double sampleRate)
{
    if (sampleRate <= 0.0)
        return "-";

    return juce::String (samples * 1000.0 / sampleRate, 1) + " ms";
}

int roundTripLatency (int inputLatency, int outputLatency, int bufferSize)
{
    return std::max (inputLatency, bufferSize) + std::max (outputLatency, bufferSize);
}

bool isBluetoothDeviceName (const juce::String& deviceName)
{
    for (auto* word : { "airpods", "bluetooth", "beats", "buds", "wh-1000", "wf-1000", "bose", "jabra", "powerbeats" })
        if (deviceName.containsIgnoreCase (word))
            return true;

    return false;
}

int chooseLowLatencyBufferSize (const juce::Array<int>& availableSizes)
{
    // A listed size below 1 is no size a device can run with: it is never asked for.
    int best = 0, smallestAbove = 0;

    for (auto size : availableSizes)
    {
        // Zero in either variable means none found yet. Sizes 64, 96 and 256 give 96; sizes 512
        // and 192 give 192.
        if (size > 0 && size <= 128)
            best = std::max (best, size);
        else if (size > 128)
            smallestAbove = smallestAbove == 0 ? size : std::min (smallestAbove, size);
    }

    if (best > 0)
        return best;

    return smallestAbove > 0 ? smallestAbove : 128;
}

} // namespace qm
