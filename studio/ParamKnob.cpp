/*
 * Ties one engine parameter to a rotary slider or a drop-down box, depending on whether the spec
 * lists choices. User changes pass through write() to the parameter inside an undo gesture;
 * follow() brings the engine's value back without notification, so it cannot loop into another
 * write. The value text under a knob is read from the parameter, so it tells what the engine
 * holds, not where the knob stands.
 */
#include "studio/ParamKnob.h"

#include "effects/EffectCatalogue.h"
#include "engine/plugins/Plugin.h"
#include "look/Fonts.h"
#include "look/Palette.h"
#include "song/Session.h"

namespace qm
{
ParamKnob::ParamKnob (Session& s, eng::Plugin& plugin, const ParamSpec& paramSpec)
    : session (s), parameter (plugin.getAutomatableParameterByID (paramSpec.id)), spec (paramSpec)
{
    setTooltip (spec.name);
    const auto stepName = "Change " + spec.name;

    if (isChoice())
    {
        choiceBox.setWantsKeyboardFocus (false);

        // Item ids are the choice index plus 1, because a ComboBox takes id 0 as nothing selected:
        // value 2 shows as id 3, and picking id 3 writes 2.
        for (int i = 0; i < spec.choices.size(); ++i)
            choiceBox.addItem (spec.choices[i], i + 1);

        choiceBox.onChange = [this, stepName]
        {
            drag.begin (stepName);
            write ((float) (choiceBox.getSelectedId() - 1));
            drag.end();
        };
        addAndMakeVisible (choiceBox);
    }
    else
    {
        const auto range = effects::rangeForParam (spec);
        knob.setNormalisableRange ({ range.start, range.end, 0.0, range.skew });
        knob.setDoubleClickReturnValue (true, spec.defaultValue, juce::ModifierKeys::altModifier);
        knob.setVelocityBasedMode (false);
        knob.setVelocityModeParameters (0.4, 1, 0.05, true, juce::ModifierKeys::ctrlModifier);
        knob.setWantsKeyboardFocus (false);
        knob.onDragStart = [this, stepName] { drag.begin (stepName); };
        knob.onDragEnd = [this] { drag.end(); };
        knob.onValueChange = [this]
        {
            write ((float) knob.getValue());
            repaint();
        };
        addAndMakeVisible (knob);
    }

    // Shows the engine's value from the start; being silent, it makes no undo step.
    follow();
}

ParamKnob::~ParamKnob() = default;

void ParamKnob::write (float value)
{
    // By now the control has already moved, so a write dropped here leaves it out of step until
    // the next follow().
    if (parameter == nullptr || session.isRecording())
        return;

    UndoGesture::directWrite (session, [this, value] { parameter->setParameter (value, juce::sendNotification); });
}

void ParamKnob::follow()
{
    if (parameter == nullptr)
        return;

    const auto value = parameter->getCurrentValue();

    if (isChoice())
    {
        choiceBox.setSelectedId (juce::roundToInt (value) + 1, juce::dontSendNotification);
    }
    else if (! knob.isMouseButtonDown() && std::abs (knob.getValue() - value) > 1.0e-6)
    {
        knob.setValue (value, juce::dontSendNotification);
        repaint();
    }
}

void ParamKnob::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds();
    g.setFont (uiFont (10.5f, 1));
    g.setColour (palette::dim);
    g.drawFittedText (spec.name, area.withHeight (labelHeight), juce::Justification::centred, 1, 0.8f);

    if (! isChoice() && parameter != nullptr)
    {
        g.setFont (monoFont (10.5f, 1));
        g.setColour (palette::text);
        g.drawText (parameter->getCurrentValueAsString(), area.withTrimmedTop (area.getHeight() - labelHeight),
                    juce::Justification::centred, true);
    }
}

void ParamKnob::resized()
{
    const auto area = getLocalBounds();

    // The 40 is the label plus the 24 px box: at height 80 the box starts at 16 + 20 = 36. The
    // knob also leaves a label's height below it for the value text, so it starts at 16.
    if (isChoice())
        choiceBox.setBounds (area.getX() + 1, area.getY() + labelHeight + (area.getHeight() - 40) / 2, area.getWidth() - 2, 24);
    else
        knob.setBounds (area.getX() + (area.getWidth() - knobSize) / 2,
                        area.getY() + labelHeight + (std::max (area.getHeight() - 2 * labelHeight, 0) - knobSize) / 2,
                        knobSize, knobSize);
}
} // namespace qm
