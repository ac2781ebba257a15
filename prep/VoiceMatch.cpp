/*
 * Searches for the effect settings that bring a take's measured profile near the record's, by
 * rendering each candidate and measuring the outcome. Stages run in the order the effects are
 * returned: compressor, equaliser, reverb, delay; only the equaliser is tuned first and then again
 * after compression. Each stage starts from the audio the previous one settled on, and a candidate
 * replaces the best so far only with a strictly lower score, so an optional effect that doesn't
 * help is left out. The volume comes last because it corrects the level of the finished chain.
 */
#include "prep/VoiceMatch.h"

#include "effects/EffectCatalogue.h"

namespace qm::vocalmatch
{
namespace
{
constexpr int renderBlock = 512;
// Two equaliser rounds, 6 x 4 compressor settings, one high cut stage, 3 x 7 reverb settings and
// three echo mixes: 2 + 24 + 1 + 21 + 3 = 51. Changing a table below changes this sum. When the
// echo stage is skipped, the last report is 48 / 51.
constexpr float progressSteps = 51.0f;

struct EqBand
{
    // These ids must match the parameter ids of the "eq" effect, because renderEffect ignores an
    // id it can't find.
    const char* frequencyId;
    const char* gainId;
    const char* qId;
    float frequency;
    int firstTone; // the band follows this tone band and the next
};

// A band's index here is also its index in MatchState::bandGains. The firstTone values 0, 2, 4 and
// 6 pair up the eight tone bands of a profile without overlap.
constexpr EqBand eqBands[] = {
    { "b1freq", "b1gain", "b1q", 150.0f, 0 },
    { "b2freq", "b2gain", "b2q", 500.0f, 2 },
    { "b3freq", "b3gain", "b3q", 2500.0f, 4 },
    { "b4freq", "b4gain", "b4q", 8000.0f, 6 },
};

constexpr float compressorRatios[] = { 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 12.0f };
// dB below the take's own loud level, so the thresholds follow how hot the take was recorded: a
// reference of -20 gives -24, -30, -36 and -42.
constexpr float thresholdOffsets[] = { 4.0f, 10.0f, 16.0f, 22.0f };
constexpr float highCutSteps[] = { 12000.0f, 9000.0f, 7000.0f };
constexpr float reverbDecays[] = { 0.8f, 1.6f, 3.0f };
constexpr float reverbMixes[] = { 5.0f, 10.0f, 15.0f, 22.0f, 30.0f, 40.0f, 50.0f };
constexpr float echoMixes[] = { 10.0f, 18.0f, 26.0f };

std::vector<ParamValue> compressorSettings (float threshold, float ratio)
{
    // Makeup stays at 0 because the final volume is measured after the whole chain and so restores
    // what compression takes away.
    return { { "threshold", threshold }, { "ratio", ratio }, { "attack", 5.0f }, { "release", 120.0f },
             { "knee", 6.0f }, { "makeup", 0.0f } };
}

std::vector<ParamValue> reverbSettings (float decay, float mix)
{
    return { { "size", 50.0f }, { "decay", decay }, { "damping", 50.0f }, { "predelay", 20.0f },
             { "lowcut", 200.0f }, { "mix", mix } };
}

std::vector<ParamValue> echoSettings (float mix)
{
    return { { "sync", 0.0f }, { "time", 320.0f }, { "feedback", 30.0f }, { "highcut", 6000.0f }, { "mix", mix } };
}

// The level the take's voiced blocks stay under nine times in ten: where compression starts.
float compressorReference (const juce::AudioBuffer<float>& take, const std::vector<bool>& mask, double sampleRate)
{
    const auto levels = blockLevels (take, sampleRate);
    std::vector<float> voiced;

    for (size_t k = 0; k < std::min (mask.size(), levels.size()); ++k)
        if (mask[k])
            voiced.push_back (levels[k]);

    if (voiced.empty())
        return -20.0f;

    std::sort (voiced.begin(), voiced.end());
    // The index stays inside the list for every non-empty size: 20 levels give index 18, the
    // second loudest, and a single level gives index 0.
    return voiced[(size_t) std::floor (0.9 * (double) voiced.size())];
}
} // namespace

// The mask comes from the record, so the take is judged where the record sings, even if the singer
// is silent there.
VoiceProfile MatchTarget::measure (const juce::AudioBuffer<float>& voice) const
{
    return analyse (voice, backing, mask, sampleRate);
}

juce::Range<int> matchWindow (const juce::AudioBuffer<float>& recordVocal, double sampleRate)
{
    const auto voiced = voicedBlocks (recordVocal, sampleRate);
    const auto firstVoiced = std::find (voiced.begin(), voiced.end(), true);

    if (firstVoiced == voiced.end())
        return {};

    // At 48 kHz a block is 960 samples, so a first voiced block of 100 gives 96000 - 24000 =
    // 72000. A voice that starts within the first half second gives a negative number, which the
    // next line turns into 0.
    auto start = (int) std::distance (voiced.begin(), firstVoiced) * blockSize (sampleRate) - (int) (sampleRate * 0.5);
    start = start < 1 ? 0 : start;
    return { start, start + juce::jmin (recordVocal.getNumSamples() - start, (int) (sampleRate * 90.0)) };
}

juce::AudioBuffer<float> cropMono (const juce::AudioBuffer<float>& source, int start, int length)
{
    juce::AudioBuffer<float> cropped (1, juce::jmax (0, length));
    // A new buffer's contents are undefined, so clearing it is what makes the part beyond the
    // source silent. A negative start or a source without channels also yields silence of the
    // requested length.
    cropped.clear();

    if (source.getNumChannels() > 0 && start >= 0)
    {
        // Falls to 0 when start lies past the source's end, so nothing is copied.
        const auto available = juce::jlimit (0, cropped.getNumSamples(), source.getNumSamples() - start);
        cropped.copyFrom (0, 0, source.getReadPointer (0) + start, available);
    }

    return cropped;
}

juce::AudioBuffer<float> renderEffect (const juce::String& effectId, const std::vector<ParamValue>& values,
                                       const juce::AudioBuffer<float>& mono, double sampleRate)
{
    const auto* effect = effects::findEffect (effectId);

    if (effect == nullptr || ! effect->processorFactory || mono.getNumChannels() == 0)
        return mono;

    auto processor = effect->processorFactory();

    if (processor == nullptr)
        return mono;

    processor->prepare (sampleRate, renderBlock, 2);

    std::vector<float> params;

    // Values are passed by position, in the order of the effect's parameter list. Starting from
    // the defaults leaves a valid value in each slot that the caller doesn't name.
    for (const auto& spec : effect->params)
        params.push_back (spec.defaultValue);

    // Unknown ids are skipped, and if an id occurs twice the later value wins.
    for (const auto& value : values)
    {
        const auto spec = std::find_if (effect->params.begin(), effect->params.end(),
                                        [&] (const ParamSpec& p) { return p.id == value.id; });

        if (spec != effect->params.end())
            params[(size_t) std::distance (effect->params.begin(), spec)] = value.value;
    }

    const auto n = mono.getNumSamples();
    const auto latency = (int) std::lround (processor->getLatencySeconds() * sampleRate);
    // The extra silent samples at the end push the delayed tail out of the processor. With a
    // latency of 480, output sample 0 is read at 480 and the last input sample still arrives
    // inside the buffer.
    juce::AudioBuffer<float> work (2, n + latency);
    work.clear();

    for (int ch = 0; ch < 2; ++ch)
        work.copyFrom (ch, 0, mono, 0, 0, n);

    const ProcessContext context { sampleRate, 120.0 };

    // As on the audio thread: filter tails decaying into denormals would slow every render tenfold.
    const juce::ScopedNoDenormals noDenormals;

    // Blocks may not exceed the size given to prepare; the last one is shorter when the length
    // isn't a multiple of 512.
    for (int start = 0; start < work.getNumSamples(); start += renderBlock)
        processor->process (work, start, juce::jmin (renderBlock, work.getNumSamples() - start), params.data(), context);

    juce::AudioBuffer<float> result (1, n);
    const auto* left = work.getReadPointer (0) + latency;
    const auto* right = work.getReadPointer (1) + latency;
    auto* out = result.getWritePointer (0);

    // Averages the two sides, because an effect may make them differ while the measurements read
    // channel 0 alone.
    for (int i = 0; i < n; ++i)
        out[i] = (left[i] + right[i]) * 0.5f;

    return result;
}

std::vector<ParamValue> eqParams (const MatchState& state)
{
    std::vector<ParamValue> values { { "highcut", state.highCut } };

    for (size_t b = 0; b < std::size (eqBands); ++b)
    {
        values.push_back ({ eqBands[b].frequencyId, eqBands[b].frequency });
        values.push_back ({ eqBands[b].gainId, state.bandGains[b] });
        values.push_back ({ eqBands[b].qId, 0.7f });
    }

    return values;
}

// Expects the voice before equalisation, since it applies the current gains itself; an already
// equalised voice would get them twice. Tone shares are relative to the total, so moving one band
// shifts the others, which is why one call isn't enough.
void refineEq (MatchState& state, const MatchTarget& target, const juce::AudioBuffer<float>& voice)
{
    const auto result = target.measure (renderEffect ("eq", eqParams (state), voice, target.sampleRate));

    for (size_t b = 0; b < std::size (eqBands); ++b)
    {
        const auto tone = (size_t) eqBands[b].firstTone;
        const auto wanted = (target.profile.tone[tone] + target.profile.tone[tone + 1]) * 0.5f;
        const auto got = (result.tone[tone] + result.tone[tone + 1]) * 0.5f;
        // The gap is added to the gain already in use. If the record has -10 dB and the take -14,
        // the gain rises by 3.2; a gain of 10 with a gap of 5 would reach 14 and stops at 12.
        state.bandGains[b] = juce::jlimit (-12.0f, 12.0f, state.bandGains[b] + 0.8f * (wanted - got));
    }
}

std::optional<VoiceMatch> matchVoice (const juce::AudioBuffer<float>& take, const juce::AudioBuffer<float>& recordVocal,
                                      const juce::AudioBuffer<float>& backing, double sampleRate,
                                      const std::function<bool (float)>& progress)
{
    int step = 0;
    // A false return from the callback makes matchVoice return empty at once, discarding the
    // settings found so far.
    const auto stepDone = [&] { return progress == nullptr || progress ((float) ++step / progressSteps); };

    const auto window = matchWindow (recordVocal, sampleRate);

    if (window.isEmpty())
        return {};

    const auto start = window.getStart(), length = window.getLength();
    const auto takeWindow = cropMono (take, start, length);
    const auto vocalWindow = cropMono (recordVocal, start, length);
    const auto backingWindow = cropMono (backing, start, length);
    // Found again on the cropped vocal, so that block 0 is the window's first block, as in the
    // cropped take and backing, and the loudest block within the window sets the threshold.
    const auto mask = voicedBlocks (vocalWindow, sampleRate);
    // The target keeps references to backingWindow and mask, so both must be named locals that
    // live as long as it does.
    const MatchTarget target { analyse (vocalWindow, backingWindow, mask, sampleRate), backingWindow, mask, sampleRate };

    if (target.measure (takeWindow).level < -60.0f)
        return {};

    const auto eq = [&] (const MatchState& s, const juce::AudioBuffer<float>& x) { return renderEffect ("eq", eqParams (s), x, sampleRate); };

    // Tone first, so the compressor search hears the equalised take.
    MatchState state;

    for (int i = 0; i < 2; ++i)
    {
        refineEq (state, target, takeWindow);

        if (! stepDone())
            return {};
    }

    // Compressor: the settings whose level range comes nearest the record's, gentler ratios preferred.
    const auto reference = compressorReference (takeWindow, mask, sampleRate);
    auto best = takeWindow;
    // The uncompressed take competes without a penalty, so a compressor is chosen only if it
    // improves the range by more than its ratio costs.
    auto bestScore = std::abs (target.measure (eq (state, takeWindow)).range - target.profile.range);
    std::optional<std::vector<ParamValue>> compressor;

    for (const auto ratio : compressorRatios)
    {
        for (const auto offset : thresholdOffsets)
        {
            auto settings = compressorSettings (reference - offset, ratio);
            // Each candidate starts from the raw take and is equalised only for measuring, which
            // keeps the compressor ahead of the equaliser as in the returned chain.
            auto candidate = renderEffect ("compressor", settings, takeWindow, sampleRate);
            // The penalty is 0.04 dB at ratio 2 and 0.24 at ratio 12, so ratio 12 must land more
            // than 0.2 dB closer to beat ratio 2.
            const auto score = std::abs (target.measure (eq (state, candidate)).range - target.profile.range) + 0.02f * ratio;

            if (score < bestScore)
            {
                bestScore = score;
                best = std::move (candidate);
                compressor = std::move (settings);
            }

            if (! stepDone())
                return {};
        }
    }

    // Compression changes the tonal balance, so the gains are corrected once more on the chosen
    // audio.
    refineEq (state, target, best);
    auto current = eq (state, best);

    // High cut, in steps, while the take is much brighter than the record at the top.
    for (const auto highCut : highCutSteps)
    {
        if (target.measure (current).tone[7] - target.profile.tone[7] < 6.0f)
            break;

        state.highCut = highCut;
        // Rendered from best, not from current, so that the equaliser and the earlier, higher cut
        // aren't applied a second time.
        current = eq (state, best);
    }

    if (! stepDone())
        return {};

    // Reverb: the ring-out nearest the record's, less reverb preferred.
    auto result = current;
    // Kept beside distance because distance has no sign and includes the mix penalty; the echo
    // stage needs to know whether the ring-out is too short or too long.
    auto ringOut = target.measure (current).ringOut;
    auto distance = std::abs (ringOut - target.profile.ringOut);
    std::optional<std::vector<ParamValue>> reverb, echo;

    for (const auto decay : reverbDecays)
    {
        for (const auto mix : reverbMixes)
        {
            auto settings = reverbSettings (decay, mix);
            auto candidate = renderEffect ("reverb", settings, current, sampleRate);
            const auto candidateRingOut = target.measure (candidate).ringOut;
            // A mix of 5 costs 0.05 dB and a mix of 50 costs 0.5, while the dry sound costs
            // nothing.
            const auto score = std::abs (candidateRingOut - target.profile.ringOut) + 0.01f * mix;

            if (distance > score)
            {
                distance = score;
                ringOut = candidateRingOut;
                reverb = std::move (settings);
                result = std::move (candidate);
            }

            if (! stepDone())
                return {};
        }
    }

    // Echo, only when the record still rings out longer than the best reverb gives.
    if (distance > 2.5f && ringOut < target.profile.ringOut)
    {
        // A copy, because result is overwritten by a winning echo and the next mix must still
        // start from the reverb's output.
        const auto base = result;

        for (const auto mix : echoMixes)
        {
            auto settings = echoSettings (mix);
            auto candidate = renderEffect ("delay", settings, base, sampleRate);
            const auto score = std::abs (target.measure (candidate).ringOut - target.profile.ringOut);

            if (distance > score)
            {
                distance = score;
                echo = std::move (settings);
                result = std::move (candidate);
            }

            if (! stepDone())
                return {};
        }
    }

    VoiceMatch match;

    if (compressor)
        match.effects.push_back ({ "compressor", *compressor });

    match.effects.push_back ({ "eq", eqParams (state) });

    if (reverb)
        match.effects.push_back ({ "reverb", *reverb });

    if (echo)
        match.effects.push_back ({ "delay", *echo });

    // If the record sits at -6 dB against the backing and the processed take at -13, the volume
    // becomes +7.
    match.volumeDb = juce::jlimit (-24.0f, 24.0f, target.profile.level - target.measure (result).level);
    return match;
}

} // namespace qm::vocalmatch
