#pragma once

#include "tests/support/TestSupport.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace qm::test
{

/** A 997 Hz sine with the given peak in dBFS on the chosen channels of a stereo buffer. */
juce::AudioBuffer<float> sine (double seconds, double rate, double peakDb, bool left = true, bool right = true);

/** Pink noise (seeded, so every run gets the same samples) at roughly the given RMS in dBFS. */
juce::AudioBuffer<float> pinkNoise (double seconds, double rate, double rmsDb, int channels = 2, int seed = 1);

/** Quiet pink noise under a loud hit every eighth of a second: a noise burst peaking near full
    scale that decays by 60 dB in 100 ms, as a busy drum part might. Most of its loudness is in the
    hits, so bringing it to a loud target leans on the limiter. */
juce::AudioBuffer<float> drumHeavyMix (double seconds, double rate);

/** Pink noise at roughly bodyDb RMS under a burst of white noise every quarter second (the first
    at sample 1000), each burstSeconds long and falling from burstPeak by 60 dB: dense full-band material,
    whose true peaks stand some 4 dB above its samples once it is limited. Seeded by `seed`. */
juce::AudioBuffer<float> fullBandMix (double seconds, double rate, double bodyDb, double burstSeconds,
                                      double burstPeak, int seed);

/** Joins buffers of equal channel count end to end. */
juce::AudioBuffer<float> concat (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** Largest difference between two buffers of the same shape. */
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** The true peak in dBTP of an ideal band-limited interpolation: each channel's spectrum padded with
    zeros to eight times its length and transformed back. The buffer is taken as one period, so it
    should start and end near silence. */
double idealTruePeakDb (const juce::AudioBuffer<float>& buffer);

/** Reference readings straight from libebur128 over the whole buffer: momentary (last 400 ms),
    short-term (last 3 s), integrated, true peak in dBTP. */
struct ReferenceLoudness
{
    double momentary, shortTerm, integrated, truePeakDb;
};

ReferenceLoudness referenceLoudness (const juce::AudioBuffer<float>& buffer, double rate);

} // namespace qm::test
