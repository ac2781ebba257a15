#include "look/StartWindow.h"

#include "look/Palette.h"

namespace qm
{
StartWindow::StartWindow (std::function<void (StartScreen::Mode)> onChoose, std::function<void()> onSetup)
    : juce::DocumentWindow ("Quillmere", palette::base, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton)
{
    auto screen = std::make_unique<StartScreen>();
    screen->onChoose = std::move (onChoose);
    screen->onSetup = std::move (onSetup);

    setUsingNativeTitleBar (true);
    setContentOwned (screen.release(), true);
    setResizable (false, false);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void StartWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
} // namespace qm
