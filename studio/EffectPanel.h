#pragma once

#include "look/DisplayClock.h"
#include "studio/ParamKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
class Session;

namespace eng
{
class Plugin;
}

/** The parameters of one built-in effect under the effects rack's cards: its name, a "Presets" box
    and a horizontally scrolling row of knobs, one per parameter of its catalogue entry, which follow
    their parameters ten times a second on the display clock (a timer each woke the timer thread
    at as many moments). Lives while its effect is the rack's shown card. Message thread only. */
class EffectPanel : public juce::Component
{
public:
    EffectPanel (Session&, eng::Plugin&);
    ~EffectPanel() override;

    eng::Plugin& getPlugin() const noexcept         { return plugin; }
    juce::ComboBox& getPresetBox() noexcept         { return presets; }
    juce::Viewport& getViewport() noexcept          { return viewport; }
    int getNumKnobs() const noexcept                { return knobs.size(); }
    ParamKnob* getKnob (int index) const noexcept   { return knobs[index]; }

    static constexpr int headerHeight = 26, numericWidth = 64, numericPitch = 72, choiceWidth = 112,
                         choicePitch = 120, maxKnobHeight = 86;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    Session& session;
    eng::Plugin& plugin;
    juce::ComboBox presets;
    juce::Component content;
    juce::Viewport viewport;
    juce::OwnedArray<ParamKnob> knobs;

    void poll();

    DisplayClock::Periodic polling { *this, 10, [this] { poll(); } };   // last: the first to go

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectPanel)
};
} // namespace qm
