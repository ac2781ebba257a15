#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** How the library lists (effects, plug-ins, drum styles) start their drags. */
namespace qm::libraryDrag
{
/** Starts dragging the text from the list once the pointer is more than 5 px from the press, inside
    a drag-and-drop container and while no other drag is under way; beforeStart (may be empty) runs
    just before. The list is the source, with no drag image of its own, within this window only.
    True when the drag started. */
bool start (juce::Component& list, const juce::MouseEvent&, const juce::String& text,
            const std::function<void()>& beforeStart = {});
} // namespace qm::libraryDrag
