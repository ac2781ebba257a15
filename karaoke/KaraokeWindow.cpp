#include "karaoke/KaraokeWindow.h"

#include "karaoke/KaraokeView.h"
#include "look/Palette.h"
#include "song/Session.h"
#include "studio/FailedSaveQuestion.h"

namespace qm
{
KaraokeWindow::KaraokeWindow (KaraokeContext karaokeContext)
    : juce::DocumentWindow ("Quillmere Karaoke", palette::base, juce::DocumentWindow::allButtons, false),
      context (std::move (karaokeContext))
{
    requestQuit = [] { juce::JUCEApplicationBase::getInstance()->systemRequestedQuit(); };

    auto owned = std::make_unique<KaraokeView> (context);
    view = owned.get();
    view->setSize (1100, 720);
    view->onOpenStudio = [this] { if (onOpenStudio) onOpenStudio(); };

    setUsingNativeTitleBar (true);
    // The menu bar first, so that fitting the window to the view keeps the whole view's size.
    setMenuBar (this);
    setContentOwned (owned.release(), true);
    setResizable (true, true);
    setResizeLimits (760, 520, 10000, 10000);
    centreWithSize (getWidth(), getHeight());
    // Only now: on the desktop, each change of the title bar or resizability above would have made
    // and shown a new window.
    addToDesktop();
    setVisible (true);
}

KaraokeWindow::~KaraokeWindow()
{
    setMenuBar (nullptr);
    onOpenStudio = nullptr;
    onClose = nullptr;
    clearContentComponent();
}

void KaraokeWindow::closeButtonPressed()
{
    auto close = [this]
    {
        if (onClose)
            onClose();
        else if (requestQuit)
            requestQuit();
    };

    saveOrAsk ("Close without saving", std::move (close));
}

void KaraokeWindow::showNotice (const juce::String& text)
{
    view->showNotice (text);
}

void KaraokeWindow::saveBeforeQuit (std::function<void()> quit)
{
    saveOrAsk ("Quit without saving", std::move (quit));
}

void KaraokeWindow::saveOrAsk (const juce::String& discardButtonText, std::function<void()> proceed)
{
    auto* song = openSession();

    // A take still recording is stopped and saved with its song when the window goes; the
    // application decides whether a close while recording goes ahead.
    if (song == nullptr || song->isRecording() || ! song->hasUnsavedChanges() || song->save()
        || view->songToken == discardedSong)
    {
        proceed();
        return;
    }

    failedSave::ask (song->folder.folder, song->lastFileError(), discardButtonText, *view,
                     [safe = juce::Component::SafePointer<KaraokeWindow> (this), token = view->songToken, proceed = std::move (proceed)]
    {
        if (safe == nullptr || safe->openSession() == nullptr || safe->view->songToken != token)
            return;

        safe->discardedSong = token;
        proceed();
    });
}

void KaraokeWindow::activeWindowStatusChanged()
{
    if (isActiveWindow())
        if (auto* song = openSession())
            context.requestAudio (*song);
}

juce::StringArray KaraokeWindow::getMenuBarNames()
{
    return { "Karaoke" };
}

juce::PopupMenu KaraokeWindow::getMenuForIndex (int, const juce::String&)
{
    // Each view operation decides itself whether it can act now.
    juce::PopupMenu menu;
    menu.addItem ("Choose Song...", [this] { view->chooseSong(); });
    menu.addItem ("From a Link...", [this] { view->pasteLink(); });
    menu.addItem ("Export", [this] { view->exportSong(); });
    menu.addItem ("Effects on Your Voice...", [this] { view->openEffects (view->voiceTrack); });
    menu.addSeparator();
    menu.addItem ("Restart Audio", [this]
    {
        if (context.restartAudio)
            if (const auto restarted = context.restartAudio(); restarted.failed())
            {
                view->showNotice (restarted.getErrorMessage());
                juce::Logger::writeToLog (restarted.getErrorMessage());   // beside the device notices
            }
    });
    menu.addItem ("Setup...", [this] { if (context.openSetup) context.openSetup(); });
    menu.addItem ("Open Studio", [this] { if (onOpenStudio) onOpenStudio(); });
    return menu;
}

void KaraokeWindow::bringToFront()
{
    if (isMinimised())
        setMinimised (false);

    toFront (true);
}

Session* KaraokeWindow::openSession() const
{
    return view->session.get();
}
} // namespace qm
