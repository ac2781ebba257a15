#pragma once

#include "look/DisplayClock.h"
#include "look/StartScreen.h"

namespace qm
{
/** The program's first window; it holds the start screen and quits the program when closed. */
class StartWindow : public juce::DocumentWindow
{
public:
    /** The notice, when there is one, shows below the choices: what start-up has to tell the user. */
    StartWindow (std::function<void (StartScreen::Mode)> onChoose, std::function<void()> onSetup,
                 const juce::String& notice = {});

    /** The notice the window shows; empty when none. */
    juce::String getNotice() const;
    /** Shows another notice (or none); the window grows or shrinks to fit it. */
    void setNotice (const juce::String&);

    void closeButtonPressed() override;

private:
    // Nothing on the start screen ticks, but the input watch does: on this window's frames it wakes
    // nothing of its own while the window stands.
    DisplayClock::Pacer pacer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StartWindow)
};
} // namespace qm
