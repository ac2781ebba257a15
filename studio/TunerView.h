#pragma once

#include "audio/InputTap.h"
#include "studio/TunerState.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
/** The small tuner of a track's input: reads the input channel through its own tap 15 times a second,
    detects the pitch of a single note and shows the note, its octave, a cents bar with a needle, the
    frequency and the deviation. The tap runs on the audio thread from construction to destruction;
    everything else on the message thread. */
class TunerView : public juce::Component,
                  private juce::Timer
{
public:
    TunerView (juce::AudioDeviceManager&, int inputChannel, const juce::String& inputName);
    ~TunerView() override;

    const TunerState& getState() const noexcept     { return state; }

    /** Runs one reading now, as the timer does. */
    void tickForTesting()                           { timerCallback(); }

    void paint (juce::Graphics&) override;

private:
    InputTap tap;
    juce::String inputName;
    juce::HeapBlock<float, true> buffer;
    TunerState state;

    static constexpr int bufferSize = 4096;

    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunerView)
};
} // namespace qm
