#include "studio/MainWindow.h"

#include "look/Palette.h"
#include "studio/MainComponent.h"
#include "studio/StudioContext.h"

namespace qm
{
MainWindow::MainWindow (StudioContext& context)
    : juce::DocumentWindow ("Quillmere", palette::background, juce::DocumentWindow::allButtons, false),
      app (context)
{
    requestQuit = [] { juce::JUCEApplicationBase::getInstance()->systemRequestedQuit(); };

    auto owned = std::make_unique<MainComponent> (app);
    content = owned.get();
    content->setSize (1280, 800);
    setUsingNativeTitleBar (true);
    // The menu bar first, so that fitting the window to the content keeps the whole content's size.
    setMenuBar (content);
    setContentOwned (owned.release(), true);
    setResizable (true, true);
    setResizeLimits (900, 560, 10000, 10000);
    centreWithSize (getWidth(), getHeight());
    addKeyListener (content->getCommandManager().getKeyMappings());
    // Only now: on the desktop, each change of the title bar or resizability above would have made
    // and shown a new window.
    addToDesktop();
}

MainWindow::~MainWindow()
{
    removeKeyListener (content->getCommandManager().getKeyMappings());
    setMenuBar (nullptr);
    clearContentComponent();
}

void MainWindow::closeButtonPressed()
{
    if (app.closeSong)
        app.closeSong (*content);
    else if (requestQuit)
        requestQuit();
}

bool MainWindow::keyStateChanged (bool isKeyDown)
{
    return content->keyStateChanged (isKeyDown);
}

void MainWindow::activeWindowStatusChanged()
{
    if (isActiveWindow())
        if (auto* song = content->getSession())
            app.activeSong.request (*song);
}
} // namespace qm
