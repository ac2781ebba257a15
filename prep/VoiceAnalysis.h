#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace qm
{

/** A voice summed up against the song's backing: what the voice match compares. All in dB. */
struct VoiceProfile
{
    float level = 0.0f;     // the voice's power over the voiced blocks relative to the backing's
    float range = 0.0f;     // spread between loud and quiet passages (90th minus 10th percentile)
    float ringOut = -60.0f; // what is left after a phrase ends, relative to the phrase's end
    std::array<float, 8> tone {}; // share of the spectral energy per band, relative to the total
};

} // namespace qm

/** The voice match's measuring instrument: 20 ms blocks, the blocks where a voice sings, and a
    voice's profile. Pure functions; only channel 0 of a buffer is read. */
namespace qm::vocalmatch
{

/** Samples in one block: 20 ms, at least one. */
int blockSize (double sampleRate);

/** One RMS level in dB per whole block, never below -120. */
std::vector<float> blockLevels (const juce::AudioBuffer<float>& voice, double sampleRate);

/** The blocks within 30 dB of the loudest; none when the loudest is at -70 dB or below. */
std::vector<bool> voicedBlocks (const juce::AudioBuffer<float>& voice, double sampleRate);

/** The voice's profile against the backing, over the blocks the mask marks as voiced. */
VoiceProfile analyse (const juce::AudioBuffer<float>& voice, const juce::AudioBuffer<float>& backing,
                      const std::vector<bool>& voicedMask, double sampleRate);

} // namespace qm::vocalmatch
