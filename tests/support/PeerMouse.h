#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace qm::test
{
/** Mouse, wheel, key and drag-and-drop events sent into the peer of a component's window, as the
    windowing system delivers them: JUCE's hit testing, the desktop's mouse source (clicks, double
    clicks, drags), modifiers, keyboard focus and modal blocking all run as for a user. Points are
    in the component's own coordinates. */
class PeerMouse
{
public:
    void move (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods = {})   { send (c, p, mods); }
    void down (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods = {})   { send (c, p, withLeftButton (mods)); }
    void drag (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods = {})   { send (c, p, withLeftButton (mods)); }
    void up (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods = {})     { send (c, p, mods); }

    /** A click on its own, well apart in time from the one before. */
    void click (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods = {})
    {
        time += 2000;
        move (c, p, mods);
        down (c, p, mods);
        up (c, p, mods);
    }

    /** A click whose button is held down that long before it is let go, without moving. */
    void slowClick (juce::Component& c, juce::Point<int> p, int heldMs)
    {
        time += 2000;
        move (c, p);
        down (c, p);
        time += heldMs;
        up (c, p);
    }

    void doubleClick (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods = {})
    {
        click (c, p, mods);
        down (c, p, mods);
        up (c, p, mods);
    }

    /** Clicks the centre of a button. */
    void click (juce::Button& b)    { click (b, b.getLocalBounds().getCentre()); }

    /** A wheel step over the point with the keys held: deltaY > 0 turns up (0.25 is about one notch
        of a mouse). */
    void wheel (juce::Component& c, juce::Point<int> p, float deltaY, float deltaX = 0.0f, juce::ModifierKeys mods = {})
    {
        move (c, p, mods);
        juce::MouseWheelDetails details;
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        details.isReversed = false;
        details.isSmooth = false;
        details.isInertial = false;
        time += 30;

        if (auto* peer = peerOf (c))
            peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, inPeer (*peer, c, p), time, details);
    }

    /** A key pressed and let go, delivered to the window's focused component as the keyboard does
        (the window itself when it has no focus); true when something used the press. */
    bool key (juce::Component& c, const juce::KeyPress& key)
    {
        return holdKey (c, key, 1);
    }

    /** A key held down while the keyboard repeats it: presses in all, with no key-up between them
        (JUCE leaves out the ones the X server sends), then let go; true when something used the first. */
    bool holdKey (juce::Component& c, const juce::KeyPress& key, int presses)
    {
        auto* peer = peerOf (c);

        if (peer == nullptr)
            return false;

        const juce::Component::SafePointer<juce::Component> safe (&c);
        peer->handleKeyUpOrDown (true);
        bool used = false;

        for (int i = 0; i < presses && safe != nullptr; ++i)
            if (auto* current = safe->getPeer())
                used = current->handleKeyPress (key) ? used || i == 0 : used;

        // The press may have closed the component's window.
        if (safe != nullptr)
            if (auto* stillThere = safe->getPeer())
                stillThere->handleKeyUpOrDown (false);

        return used;
    }

    /** Types each character of the text as a key press. */
    void type (juce::Component& c, const juce::String& text)
    {
        for (auto ch : text)
            key (c, juce::KeyPress ((int) ch, juce::ModifierKeys(), ch));
    }

    /** Files or a text dropped from another program at the point; true when a target took them.
        JUCE calls the target from a posted message, so a test pumps the loop until it has run. */
    bool dropFiles (juce::Component& c, juce::Point<int> p, const juce::StringArray& files)
    {
        return drop (c, p, files, {});
    }

    bool dropText (juce::Component& c, juce::Point<int> p, const juce::String& text)
    {
        return drop (c, p, {}, text);
    }

private:
    juce::int64 time = juce::Time::currentTimeMillis();

    static juce::ModifierKeys withLeftButton (juce::ModifierKeys mods)
    {
        return mods.withFlags (juce::ModifierKeys::leftButtonModifier);
    }

    static juce::ComponentPeer* peerOf (juce::Component& c)
    {
        auto* peer = c.getPeer();
        EXPECT_NE (peer, nullptr) << "the component is not on the desktop";
        return peer;
    }

    static juce::Point<float> inPeer (juce::ComponentPeer& peer, juce::Component& c, juce::Point<int> p)
    {
        return peer.getComponent().getLocalPoint (&c, p).toFloat();
    }

    void send (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods)
    {
        time += 30;
        // The windowing layer keeps the keyboard's modifiers here before it passes the event on;
        // JUCE's mouse events read Shift, Ctrl and Alt from it.
        juce::ModifierKeys::currentModifiers = mods;

        if (auto* peer = peerOf (c))
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer (*peer, c, p), mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    bool drop (juce::Component& c, juce::Point<int> p, const juce::StringArray& files, const juce::String& text)
    {
        auto* peer = peerOf (c);

        if (peer == nullptr)
            return false;

        juce::ComponentPeer::DragInfo info;
        info.files = files;
        info.text = text;
        info.position = inPeer (*peer, c, p).roundToInt();
        peer->handleDragMove (info);

        if (peer->handleDragDrop (info))
            return true;

        peer->handleDragExit (info);   // as the drag ends elsewhere, so the next one starts afresh
        return false;
    }
};
} // namespace qm::test
