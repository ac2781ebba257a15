#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace qm
{
/** Tells a key's own press from the presses the keyboard repeats while the key stays down, so that
    a toggle (record, play, loop...) acts once however long its key is held.

    JUCE passes each repeat on as one more key press, and leaves out the key-ups that the X server
    sends between repeats; a key that was pressed counts as held until a key-up that JUCE does pass
    on finds it up. The owner calls keysChanged from its keyStateChanged (key-ups reach every
    component on the way from the focused one to the window) and forget when its window loses the
    keyboard, since a key let go in another window is never seen here.

    Message thread only. */
class KeyRepeatFilter
{
public:
    /** Whether a key is down now; JUCE's own view of the keyboard unless a test gives another. */
    using IsDown = std::function<bool (int keyCode)>;

    explicit KeyRepeatFilter (IsDown isDown = nullptr);

    /** True for a key's first press; false for a press that repeats a key held since its last press. */
    bool isFirstPress (const juce::KeyPress&);

    /** After any key went up or down: the keys that are up now are no longer held. */
    void keysChanged();

    /** Forgets every held key. */
    void forget();

private:
    IsDown isDown;
    std::vector<int> held;  // key codes, without modifiers
};
} // namespace qm
