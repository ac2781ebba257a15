#pragma once

#include <juce_dsp/juce_dsp.h>

namespace qm::effects
{

/** juce::dsp::Phaser<float>, sample for sample: the same oscillator, smoothing and dry/wet mixer,
    and six first-order all-pass stages with JUCE's arithmetic. What differs is the cost: JUCE's
    phaser sets the sweep on each stage of each channel in turn (a tangent every time) and filters
    one channel after the other through stages behind pointers; here one coefficient serves all
    stages of both channels, and the two channels run side by side with the stages in locals.
    Two channels only, as the phaser processor prepares it. */
class PhaserCore
{
public:
    PhaserCore();

    void setRate (float newRateHz);
    void setDepth (float newDepth);
    void setCentreFrequency (float newCentreHz);
    void setFeedback (float newFeedback);
    void setMix (float newMix);

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();

    /** Runs a two-channel block in place. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

private:
    static constexpr int numStages = 6;
    static constexpr int maxUpdateCounter = 4;

    void update();
    void setStageFrequency (float frequency) noexcept;
    float maxFrequency() const noexcept;

    juce::dsp::Oscillator<float> osc;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> oscVolume;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> feedbackVolume[2];
    juce::dsp::DryWetMixer<float> dryWet;
    juce::AudioBuffer<float> bufferFrequency;
    float lastOutput[2] {};
    float stageState[numStages][2] {};
    float stageFrequency = 1000.0f;   // JUCE's first-order filter starts at 1 kHz
    float stageGain = 0.0f;           // G = g / (1 + g), g = tan (pi f / sampleRate)
    float normCentreFrequency = 0.5f;
    double sampleRate = 44100.0;
    int updateCounter = 0;
    float rate = 1.0f, depth = 0.5f, feedback = 0.0f, mix = 0.5f;
};

} // namespace qm::effects
