#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
/** The round play and record buttons of the stage views; an active record button pulses. */
class RoundButton : public juce::Button,
                    private juce::Timer
{
public:
    enum class Kind
    {
        play = 0,
        record = 1
    };

    explicit RoundButton (Kind kind);

    /** Play: the transport plays without recording; record: it records. */
    void setActive (bool active);
    bool isActive() const noexcept { return active; }

    float pulsePhase = 0.0f;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** One pulse step; runs at 30 Hz while an active record button pulses. */
    void timerCallback() override;

private:
    Kind kind;
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoundButton)
};
} // namespace qm
