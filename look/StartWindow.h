#pragma once

#include "look/StartScreen.h"

namespace qm
{
/** The program's first window; it holds the start screen and quits the program when closed. */
class StartWindow : public juce::DocumentWindow
{
public:
    StartWindow (std::function<void (StartScreen::Mode)> onChoose, std::function<void()> onSetup);

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StartWindow)
};
} // namespace qm
