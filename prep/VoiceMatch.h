#pragma once

#include "effects/ParamValue.h"
#include "prep/VoiceAnalysis.h"

#include <functional>
#include <optional>

namespace qm
{

/** One built-in effect of a voice match, with the parameter values the match chose (the others
    keep the effect's defaults). */
struct EffectSettings
{
    juce::String effectId;
    std::vector<ParamValue> values;
};

/** Effects to put on a singer's track, in chain order, and the change of its volume. */
struct VoiceMatch
{
    std::vector<EffectSettings> effects;
    float volumeDb = 0.0f; // -24 to +24
};

} // namespace qm

/** "Sound like the record": fits a chain of built-in effects and a volume so that a take's profile
    comes close to the record's separated vocal, by rendering candidates through the same
    processors that play in the song. Blocking; runs on the caller's worker thread. */
namespace qm::vocalmatch
{

/** What the fitting steers while it runs: the equaliser's high cut and its four band gains. */
struct MatchState
{
    float highCut = 20000.0f;
    std::array<float, 4> bandGains {};
};

/** What every candidate is measured against: the record's profile, over the record's voiced
    blocks, against the same backing. */
struct MatchTarget
{
    VoiceProfile profile;
    const juce::AudioBuffer<float>& backing;
    const std::vector<bool>& mask;
    double sampleRate;

    VoiceProfile measure (const juce::AudioBuffer<float>& voice) const;
};

/** Fits the take (placed on the song's timeline, as long as the record's vocal stem) to the record.
    Only channel 0 of each buffer is read. Empty when the record has no singing, the take is far
    too quiet, or progress (k / 51 after each step) returned false. */
std::optional<VoiceMatch> matchVoice (const juce::AudioBuffer<float>& take, const juce::AudioBuffer<float>& recordVocal,
                                      const juce::AudioBuffer<float>& backing, double sampleRate,
                                      const std::function<bool (float)>& progress);

/** The mono input run through one built-in effect with the given values over its defaults,
    latency removed; a copy of the input for an id the catalogue does not hold. */
juce::AudioBuffer<float> renderEffect (const juce::String& effectId, const std::vector<ParamValue>& values,
                                       const juce::AudioBuffer<float>& mono, double sampleRate);

/** The stretch of the song the match works on: from half a second before the record's first
    singing (or the start), at most 90 seconds. Empty when the record has no singing. */
juce::Range<int> matchWindow (const juce::AudioBuffer<float>& recordVocal, double sampleRate);

/** length samples of channel 0 from start, zero past the source's end. */
juce::AudioBuffer<float> cropMono (const juce::AudioBuffer<float>& source, int start, int length);

/** The "eq" values of the match state: high cut, then each band's frequency, gain and Q. */
std::vector<ParamValue> eqParams (const MatchState&);

/** One equaliser step: moves each band's gain 0.8 of the way to the target's tone, within 12 dB. */
void refineEq (MatchState&, const MatchTarget&, const juce::AudioBuffer<float>& voice);

} // namespace qm::vocalmatch
