#pragma once

#include "effects/Processor.h"

namespace qm::effects
{

/** Adds or removes punch and tail by comparing three peak followers of different speeds
    (stereo-linked): a fast one against a slow one finds onsets, a long-release one against the
    fast one finds tails. The shaping stays within -24 ... +12 dB before the output gain.
    Parameters: attack (%, -100 ... 100), sustain (%, -100 ... 100), output (dB). */
class TransientProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;

private:
    enum Param : int;

    /** A peak follower's coefficients and level; all 0 before prepare, so it follows at once. */
    struct Follower
    {
        float attackCoeff = 0.0f, releaseCoeff = 0.0f, envelope = 0.0f;
    };

    Follower fastEnv, slowEnv, sustainEnv;
};

} // namespace qm::effects
