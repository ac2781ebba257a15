#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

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

/** tanh (x) worked out in double from one exp(), rounded once to float: within one float step of
    the exact value everywhere (NaN stays NaN), for a fraction of what std::tanh costs on a float. */
inline float fastTanh (float x) noexcept
{
    const double a = std::abs (static_cast<double> (x));
    double t;

    if (a < 0.0004)
        t = a - a * a * a / 3.0;    // the series, where e - 1 below would cancel; the next term is 1e-15 of it
    else if (a < 10.0)
    {
        const double e = std::exp (2.0 * a);
        t = (e - 1.0) / (e + 1.0);
    }
    else
        t = a >= 10.0 ? 1.0 : a;    // 1 - tanh (10) is under half a float step; NaN falls through

    return static_cast<float> (std::copysign (t, static_cast<double> (x)));
}

/** 20 log10 (gain), worked out in double and rounded once to float. */
inline float decibelsOf (float gain) noexcept
{
    return static_cast<float> (std::log (static_cast<double> (gain)) * 8.6858896380650365530225783783321);
}

/** 10 ^ (db / 20), worked out in double and rounded once to float. */
inline float gainOfDecibels (float db) noexcept
{
    return static_cast<float> (std::exp (static_cast<double> (db) * 0.11512925464970228420089957273422));
}

/** One step of the dynamics processors' peak follower: attack while x is above the envelope. */
inline float followPeak (float envelope, float x, float attackCoeff, float releaseCoeff) noexcept
{
    const float c = x > envelope ? attackCoeff : releaseCoeff;
    return (envelope - x) * c + x;
}

/** The step of an LFO phase per sample, as advancePhase rounds it. */
inline float phaseStep (double frequencyHz, double sampleRate) noexcept
{
    return static_cast<float> (frequencyHz / sampleRate);
}

/** Advances an LFO phase in [0, 1) by a step from phaseStep() and returns it; never 1 or more.
    Inline, so a processor's sample loop pays no call and no division for it. */
inline float advancePhaseBy (float& phase, float step) noexcept
{
    phase += step;

    // floor() is a library call on plain SSE2; inside [0, 1) it would subtract 0.
    if (! (phase >= 0.0f && phase < 1.0f))
        phase -= std::floor (phase);

    // A tiny negative phase rounds up to exactly 1 after the subtraction.
    if (phase >= 1.0f)
        phase = 0.0f;

    return phase;
}

/** Advances an LFO phase in [0, 1) by frequencyHz / sampleRate and returns it; never 1 or more. */
inline float advancePhase (float& phase, double frequencyHz, double sampleRate) noexcept
{
    return advancePhaseBy (phase, phaseStep (frequencyHz, sampleRate));
}

/** Each tempo-sync division's length in quarter-note beats, by the index of syncDivisionNames();
    "Free" (index 0) is 0 and never used as a length. */
inline constexpr double syncDivisionBeats[10] = { 0.0, 4.0, 2.0, 1.0, 0.5, 0.25, 1.5, 0.75, 2.0 / 3.0, 1.0 / 3.0 };

/** The length of a tempo-sync division in seconds at bpm, or freeSeconds for "Free",
    an index outside 1 ... 9 or no tempo. */
double syncSeconds (float division, double freeSeconds, double bpm) noexcept;

} // namespace qm::effects
