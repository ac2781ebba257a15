#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm::test
{
/** A window of its own on the private X server that shows one view at a size, inside a
    drag-and-drop container as the program's windows are, so events sent through its peer reach the
    view as a user's would. The view is not owned; it may go first. */
class HostWindow : public juce::Component,
                   public juce::DragAndDropContainer
{
public:
    HostWindow (juce::Component& shown, int width, int height) : view (&shown)
    {
        addAndMakeVisible (shown);
        setBounds (40, 40, width, height);
        addToDesktop (0);
        setVisible (true);
    }

    ~HostWindow() override
    {
        if (view != nullptr)
            removeChildComponent (view);
    }

    void resized() override
    {
        if (view != nullptr)
            view->setBounds (getLocalBounds());
    }

private:
    juce::Component::SafePointer<juce::Component> view;

    JUCE_DECLARE_NON_COPYABLE (HostWindow)
};
} // namespace qm::test
