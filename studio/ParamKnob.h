#pragma once

#include "effects/ParamSpec.h"
#include "engine/plugins/AutomatableParameter.h"
#include "song/UndoGesture.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
class Session;

namespace eng
{
class Plugin;
}

/** One parameter of a built-in effect: a rotary knob for a numeric parameter, a drop-down box for a
    choice. A drag (in JUCE also a double-click reset or a wheel step) or a box choice is one undo
    step "Change <name>". The control follows the engine parameter when its panel ticks, ten times a
    second, so undo and presets show; while the song records nothing is written and the control
    springs back. A spec
    that names no parameter of the plug-in shows its name and writes nothing. Message thread only;
    the session outlives it. */
class ParamKnob : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    ParamKnob (Session&, eng::Plugin&, const ParamSpec&);
    ~ParamKnob() override;

    bool isChoice() const noexcept                  { return ! spec.choices.isEmpty(); }
    const ParamSpec& getSpec() const noexcept       { return spec; }
    /** Null when the plug-in has no parameter of this ParamSpec's id. */
    eng::AutomatableParameter* getParameter() const noexcept     { return parameter.get(); }

    juce::Slider& getKnob() noexcept                { return knob; }
    juce::ComboBox& getChoiceBox() noexcept         { return choiceBox; }

    /** Takes the engine parameter's value, unless the knob is under a pressed mouse button. */
    void follow();

    static constexpr int knobSize = 48, labelHeight = 16;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    Session& session;
    const eng::AutomatableParameter::Ptr parameter;
    const ParamSpec spec;
    juce::Slider knob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    juce::ComboBox choiceBox;
    UndoGesture drag { session };

    void write (float value);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamKnob)
};
} // namespace qm
