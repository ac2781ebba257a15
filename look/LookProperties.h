#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Names of the component properties through which views pick a variant of the look. */
namespace qm::look
{
inline const juce::Identifier chip { "chip" };
inline const juce::Identifier chipIcon { "chipIcon" };
inline const juce::Identifier arcColour { "arcColour" };
inline const juce::Identifier bipolar { "bipolar" };
inline const juce::Identifier style { "style" };
inline const juce::Identifier icon { "icon" };

inline bool flag (const juce::Component& c, const juce::Identifier& name)
{
    return (bool) c.getProperties()[name];
}

inline juce::String text (const juce::Component& c, const juce::Identifier& name)
{
    return c.getProperties()[name].toString();
}
} // namespace qm::look
