#pragma once

#include "effects/AlignedDryMix.h"
#include "effects/NoteSnapper.h"
#include "effects/PitchDetector.h"
#include "effects/Processor.h"
#include "effects/Stretcher.h"

namespace qm::effects
{

/** Pulls a voice onto the notes of a key. Every 128 input samples it estimates the pitch, snaps it
    to a note of the key and scale and glides the shift towards the correction at the retune speed;
    the shifter keeps the formants in place. Without a pitch the shift eases back to 0 (30 ms).
    The dry share is delayed by the shifter's latency. Parameters: key (C = 0 ... B = 11),
    scale (0 chromatic, 1 major, 2 minor), retune (ms: twice the glide's time constant),
    amount (%: share of the distance corrected), mix (%). */
class AutoTuneProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;
    double getLatencySeconds() const override;

    /** The shift in semitones handed to the shifter at the last analysis. */
    float getCurrentShift() const noexcept   { return currentShift; }

    /** Shifted samples that came out as silence because the shifter fell behind (should stay 0). */
    int getShortfallCount() const noexcept   { return stretcher.getShortfallCount(); }

    static constexpr int analysisInterval = 128;

private:
    enum Param : int;

    void analyse (const float* params) noexcept;

    Stretcher stretcher;
    PitchDetector detector;
    NoteSnapper snapper;
    juce::AudioBuffer<float> inBuffer, outBuffer;
    AlignedDryMix dryMix;
    double sampleRate = 48000.0;
    int untilAnalysis = analysisInterval;
    float currentShift = 0.0f;
};

} // namespace qm::effects
