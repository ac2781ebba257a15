/*
 * Builds the controls for one plug-in: a preset box in the header and a scrolling row of knobs
 * made from the effect's definition. The constructor creates the knobs once, poll lets them follow
 * their parameters, and resized places them by kind. A plug-in that is not an Effect gets its name
 * and a box with just the "Presets" entry.
 */
#include "studio/EffectPanel.h"

#include "effects/Effect.h"
#include "look/Fonts.h"
#include "look/Palette.h"
#include "song/Session.h"

namespace qm
{
EffectPanel::EffectPanel (Session& s, eng::Plugin& p) : session (s), plugin (p)
{
    auto* effect = dynamic_cast<Effect*> (&plugin);

    presets.setWantsKeyboardFocus (false);
    presets.setTooltip ("Presets");
    presets.addItem ("Presets", 1);
    int selected = 1;

    if (effect != nullptr)
    {
        const auto current = effect->getPresetName();

        // Id 1 is the "Presets" entry, so preset 0 has id 2 and onChange subtracts 2. If no name
        // matches the current one, "Presets" stays selected.
        for (int i = 0; i < (int) effect->definition->presets.size(); ++i)
        {
            const auto& name = effect->definition->presets[(size_t) i].name;
            presets.addItem (name, i + 2);

            if (name == current)
                selected = i + 2;
        }
    }

    presets.setSelectedId (selected, juce::dontSendNotification);
    presets.onChange = [this, effect]
    {
        const auto id = presets.getSelectedId();

        if (effect != nullptr && id > 1)
            session.applyPreset (&plugin, effect->definition->presets[(size_t) (id - 2)].name);
    };
    addAndMakeVisible (presets);

    // False keeps the viewport from deleting content, which is a member here.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (false, true);
    viewport.setScrollBarThickness (6);
    addAndMakeVisible (viewport);

    if (effect != nullptr)
        for (const auto& spec : effect->definition->params)
            content.addAndMakeVisible (knobs.add (std::make_unique<ParamKnob> (session, plugin, spec)));

}

EffectPanel::~EffectPanel() = default;

void EffectPanel::poll()
{
    for (auto* knob : knobs)
        knob->follow();
}

void EffectPanel::paint (juce::Graphics& g)
{
    g.setFont (uiFont (13.0f, 2));
    g.setColour (palette::text);
    g.drawText (plugin.getName(), 2, 0, getWidth() - 2, headerHeight, juce::Justification::centredLeft, true);
}

void EffectPanel::resized()
{
    auto area = getLocalBounds();
    const auto header = area.removeFromTop (headerHeight);
    const auto boxWidth = std::min (area.getWidth(), 180);
    presets.setBounds (header.getRight() - boxWidth, header.getY() + 1, boxWidth, std::max (header.getHeight() - 2, 0));
    area.removeFromTop (4);
    viewport.setBounds (area);

    const auto height = std::min (viewport.getHeight(), maxKnobHeight);
    int x = 0;

    for (auto* knob : knobs)
    {
        knob->setBounds (x, 0, knob->isChoice() ? choiceWidth : numericWidth, height);
        // A numeric knob followed by a choice puts them at 0 and 72, and the row ends at 192. If
        // that is wider than the viewport, it scrolls.
        x += knob->isChoice() ? choicePitch : numericPitch;
    }

    content.setSize (std::max (viewport.getWidth(), x), height);
}
} // namespace qm
