#include <gtest/gtest.h>

#include "tests/support/PeerMouse.h"
#include "tests/support/TestSupport.h"

namespace qm::test
{
namespace
{
    /** A drop target that keeps what was dropped on it. */
    struct DropTarget final : public juce::Component,
                              public juce::FileDragAndDropTarget,
                              public juce::TextDragAndDropTarget
    {
        bool isInterestedInFileDrag (const juce::StringArray&) override                     { return true; }
        void filesDropped (const juce::StringArray& f, int x, int y) override               { dropped = f.joinIntoString ("|"); at = { x, y }; }
        bool isInterestedInTextDrag (const juce::String&) override                          { return true; }
        void textDropped (const juce::String& t, int x, int y) override                     { dropped = t; at = { x, y }; }

        juce::String dropped;
        juce::Point<int> at;
    };

    /** A window of JUCE's own controls: a slider, a text box and a drop target. */
    struct Window final : public juce::Component
    {
        Window()
        {
            slider.setRange (0.0, 100.0, 1.0);
            slider.onDragStart = [this] { events.add ("drag start"); };
            slider.onDragEnd = [this] { events.add ("drag end " + juce::String (slider.getValue())); };
            slider.setDoubleClickReturnValue (true, 50.0);
            slider.setBounds (10, 10, 200, 30);
            editor.setBounds (10, 50, 200, 24);
            editor.onReturnKey = [this] { events.add ("return " + editor.getText()); };
            target.setBounds (10, 90, 200, 60);

            for (auto* c : std::initializer_list<juce::Component*> { &slider, &editor, &target })
                addAndMakeVisible (c);

            setSize (220, 160);
            addToDesktop (0);
            setVisible (true);
        }

        juce::Slider slider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
        juce::TextEditor editor;
        DropTarget target;
        juce::StringArray events;
    };
}

// Events through the window's peer reach JUCE's controls as a user's do: a wheel step and a
// double-click reset on a slider are drags of their own, keys go to the focused text box, and
// drops find their target by hit testing.
TEST (PeerMouse, WheelKeysAndDropsReachJucesControlsThroughThePeer)
{
    Window window;
    PeerMouse mouse;
    const auto centre = window.slider.getLocalBounds().getCentre();

    mouse.wheel (window.slider, centre, 0.25f);
    EXPECT_GT (window.slider.getValue(), 0.0);
    mouse.doubleClick (window.slider, centre);
    EXPECT_EQ (window.slider.getValue(), 50.0);
    ASSERT_GE (window.events.size(), 4);
    EXPECT_EQ (window.events[0], "drag start");
    EXPECT_TRUE (window.events[1].startsWith ("drag end"));
    EXPECT_EQ (window.events[window.events.size() - 1], "drag end 50");

    // Keys go where the keyboard focus is; the window takes it once the X server has mapped it.
    window.events.clear();
    mouse.click (window.editor, { 5, 5 });
    ASSERT_TRUE (pumpUntil ([&] { window.editor.grabKeyboardFocus(); return window.editor.hasKeyboardFocus (false); }));
    mouse.type (window.editor, "abc");
    EXPECT_TRUE (mouse.key (window.editor, juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (window.editor.getText(), "abc");
    EXPECT_TRUE (pumpUntil ([&] { return window.events == juce::StringArray ("return abc"); })) << "posted by the text box";

    // JUCE hands a drop to its target in a posted call.
    EXPECT_TRUE (mouse.dropText (window.target, { 20, 30 }, "effect:reverb"));
    EXPECT_TRUE (pumpUntil ([&] { return window.target.dropped == "effect:reverb"; }));
    EXPECT_EQ (window.target.at, juce::Point<int> (20, 30));
    EXPECT_TRUE (mouse.dropFiles (window.target, { 5, 6 }, { "/tmp/a.wav", "/tmp/b.wav" }));
    EXPECT_TRUE (pumpUntil ([&] { return window.target.dropped == "/tmp/a.wav|/tmp/b.wav"; }));
    EXPECT_FALSE (mouse.dropText (window.editor, { 5, 5 }, "over the text box")) << "no target there";
}
} // namespace qm::test
