#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

// Small building blocks that the built-in processors share.
namespace qm::effects
{

/** The channels a processor touches: the buffer's, but at most two (0 left, 1 right). */
int channelsToProcess (const juce::AudioBuffer<float>& buffer) noexcept;

// Rounding: each rule has its own name, because the effects use all three.

/** The nearest integer, halves away from zero (2.5 gives 3, -2.5 gives -3). */
inline int roundHalfAway (double value) noexcept   { return static_cast<int> (std::lround (value)); }

/** The nearest integer, halves to the even neighbour (2.5 gives 2, 3.5 gives 4). */
int roundHalfEven (double value) noexcept;

/** A choice parameter's index: the nearest integer, halves away from zero. */
inline int choiceIndex (float value) noexcept   { return roundHalfAway (value); }

/** An on/off choice is on above 0.5. */
inline bool isOn (float value) noexcept         { return value > 0.5f; }

/** A whole number of samples for a time, truncated toward zero (delay line capacities). */
inline int wholeSamples (double seconds, double sampleRate) noexcept { return static_cast<int> (seconds * sampleRate); }

/** A filter frequency made safe for coefficients: below 5 Hz it is 5, otherwise at most 0.49 x sampleRate. */
double limitFrequency (double frequency, double sampleRate) noexcept;

/** A fixed design frequency: only the upper limit of 0.49 x sampleRate applies. */
double limitFixedFrequency (double frequency, double sampleRate) noexcept;

/** The one-pole coefficient for a time constant: exp (-1 / (seconds x sampleRate)).
    A smoother with coefficient c moves y toward x as y = x + (y - x) c. */
double onePoleCoeff (double seconds, double sampleRate) noexcept;

/** The one-pole coefficient of a low-pass at frequencyHz: exp (-2 pi f / sampleRate). */
double lowPassCoeff (double frequencyHz, double sampleRate) noexcept;

/** One step of the dynamics processors' peak follower: attack while x is above the envelope. */
inline float followPeak (float envelope, float x, float attackCoeff, float releaseCoeff) noexcept
{
    const float c = x > envelope ? attackCoeff : releaseCoeff;
    return (envelope - x) * c + x;
}

/** Advances an LFO phase in [0, 1) by frequencyHz / sampleRate and returns it; never 1 or more. */
float advancePhase (float& phase, double frequencyHz, double sampleRate) noexcept;

/** The length of a tempo-sync division in seconds at bpm, or freeSeconds for "Free",
    an index outside 1 ... 9 or no tempo. */
double syncSeconds (float division, double freeSeconds, double bpm) noexcept;

/** Makes a ring of capacity + 4 zeros (a negative capacity counts as 0) and sets writePos to 0. */
void resetRing (std::vector<float>& ring, int& writePos, int capacity);

/** Stores x at writePos of a ring and advances writePos, wrapping at the ring's size. */
inline void writeRing (std::vector<float>& ring, int& writePos, float x) noexcept
{
    if (ring.empty())
        return;

    ring[static_cast<size_t> (writePos)] = x;

    if (++writePos >= static_cast<int> (ring.size()))
        writePos = 0;
}

/** The ring's value delaySamples behind the newest written sample, linearly interpolated.
    The delay is limited to 0 ... size - 3; an unprepared (empty) ring reads silence. */
inline float readRing (const std::vector<float>& ring, int writePos, float delaySamples) noexcept
{
    const int size = static_cast<int> (ring.size());

    if (size == 0)
        return 0.0f;

    float d = delaySamples;

    if (! (d >= 0.0f))   // negative, or not a number
        d = 0.0f;
    else if (d > static_cast<float> (size - 3))
        d = static_cast<float> (size - 3);

    const int whole = static_cast<int> (d);
    const float fraction = d - static_cast<float> (whole);

    int index = writePos - 1 - whole;
    if (index < 0)
        index += size;

    const int older = index > 0 ? index - 1 : size - 1;
    const float a = ring[static_cast<size_t> (index)];
    return a + (ring[static_cast<size_t> (older)] - a) * fraction;
}

} // namespace qm::effects
