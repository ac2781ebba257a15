/*
 * Wraps one start screen in a window that owns it as its content. Callbacks and the first notice
 * go into the screen before it is handed over, and later notices reach it through the content
 * component.
 */
#include "look/StartWindow.h"

#include "look/Palette.h"

namespace qm
{
StartWindow::StartWindow (std::function<void (StartScreen::Mode)> onChoose, std::function<void()> onSetup,
                          const juce::String& notice)
    : juce::DocumentWindow ("Quillmere", palette::base, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false)
{
    auto screen = std::make_unique<StartScreen>();
    screen->onChoose = std::move (onChoose);
    screen->onSetup = std::move (onSetup);
    screen->setNotice (notice);

    setUsingNativeTitleBar (true);
    // Passing true makes the window take the content's size and follow its later changes, which is
    // how a new notice resizes the window.
    setContentOwned (screen.release(), true);
    setResizable (false, false);
    centreWithSize (getWidth(), getHeight());
    // Only now: on the desktop, each change of the title bar or resizability above would have made
    // and shown a new window.
    addToDesktop();
    setVisible (true);
}

juce::String StartWindow::getNotice() const
{
    auto* screen = dynamic_cast<StartScreen*> (getContentComponent());
    return screen != nullptr ? screen->getNotice() : juce::String();
}

void StartWindow::setNotice (const juce::String& notice)
{
    if (auto* screen = dynamic_cast<StartScreen*> (getContentComponent()))
        screen->setNotice (notice);
}

void StartWindow::closeButtonPressed()
{
    // Quitting goes through the application, so the window does not delete itself here.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
} // namespace qm
