#pragma once

#include "effects/Processor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

// Offline rendering and measuring for the built-in processors' tests.
namespace qm::test::fx
{

/** A parameter block for an effect: the catalogue's defaults with some values changed by id. */
std::vector<float> params (const juce::String& effectId,
                           std::initializer_list<std::pair<const char*, float>> changes = {});

/** A new processor of the effect, made through the catalogue's factory. */
std::unique_ptr<Processor> make (const juce::String& effectId);

/** Prepares the processor and runs the whole buffer through it in blocks of blockSize. */
void render (Processor& processor, juce::AudioBuffer<float>& buffer, const std::vector<float>& parameters,
             double sampleRate, int blockSize = 256, double bpm = 120.0);

/** Runs the buffer through an already prepared processor in blocks, without preparing again. */
void processInBlocks (Processor& processor, juce::AudioBuffer<float>& buffer, const std::vector<float>& parameters,
                      double sampleRate, int blockSize = 256, double bpm = 120.0);

juce::AudioBuffer<float> sine (int channels, int numSamples, double frequency, double sampleRate, float amplitude);
juce::AudioBuffer<float> impulse (int channels, int numSamples, int position, float amplitude = 1.0f);
juce::AudioBuffer<float> noise (int channels, int numSamples, float amplitude, int seed = 1);

/** Root mean square of numSamples samples of a channel from startSample. */
double rms (const juce::AudioBuffer<float>& buffer, int channel, int startSample, int numSamples);

/** The amplitude of the component at frequency in numSamples samples of a channel from startSample. */
double amplitudeAt (const juce::AudioBuffer<float>& buffer, int channel, double frequency, double sampleRate,
                    int startSample, int numSamples);

/** The frequency of a steady tone in numSamples samples of a channel from startSample, from its
    upward zero crossings (linearly interpolated); 0 without two crossings. */
double frequencyOf (const juce::AudioBuffer<float>& buffer, int channel, int startSample, int numSamples, double sampleRate);

/** The steady-state gain in dB of the effect for a sine at the frequency (the last half second of one
    second of the sine, left channel). */
double gainDbAt (const juce::String& effectId, const std::vector<float>& parameters, double frequency,
                 double sampleRate, float amplitude = 0.1f);

/** Whether channel ch of a equals channel ch of b delayed by delay samples (bit for bit). */
bool equalsDelayed (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, int channel, int delay);

inline constexpr double sampleRates[] = { 44100.0, 48000.0 };

} // namespace qm::test::fx
