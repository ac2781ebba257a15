/*
 * Opens, makes, closes and remembers songs, each in its own window, and decides for each request
 * whether to raise a window, reuse one, add one or refuse. The constructor puts these actions into
 * the shared context as hooks, and the destructor takes them out again. A closed window is hidden
 * at once and destroyed by a posted call, so lookups by folder go through the visible windows
 * only. The open songs are written to the settings by saveOpenSongs and read back by
 * restoreOpenSongs, while closingAll keeps a teardown from overwriting them.
 */
#include "studio/SongWindows.h"

#include "song/Session.h"
#include "song/SongFolder.h"
#include "studio/MainComponent.h"

namespace qm
{
SongWindows::SongWindows (StudioContext& context) : app (context)
{
    requestQuit = [] { juce::JUCEApplicationBase::getInstance()->systemRequestedQuit(); };

    app.openSong = [this] (const ProjectFolder& folder, MainComponent& requester) { openSong (folder, &requester); };
    app.newSong = [this] { newSong(); };
    app.closeSong = [this] (MainComponent& content) { close (content); };
    app.rememberOpenSongs = [this] { saveOpenSongs(); };
    app.openSongNames = [this]
    {
        juce::StringArray names;

        // Asking for windows with a song makes it valid to dereference getSession() here. The
        // order of the names is the order showSongWindow counts in.
        for (auto* window : visibleWindows (true))
            names.add (window->getContent().getSession()->folder.folder.getFileNameWithoutExtension());

        return names;
    };
    app.showSongWindow = [this] (int n)
    {
        // The list is built afresh on each call, so an index past its end does nothing.
        if (const auto shown = visibleWindows (true); juce::isPositiveAndBelow (n, (int) shown.size()))
            shown[(size_t) n]->toFront (true);
    };
    app.isOpenInStudio = [this] (const juce::File& folder) { return findWindow ({ folder }) != nullptr; };
    noticeReceiver = app.installNoticeReceiver ([this] (const juce::String& text)
    {
        for (auto& window : windows)
            window->getContent().getBanner().show (text);
    });
}

SongWindows::~SongWindows()
{
    // closeAll saves the list first. Without this test, a list already emptied would be saved as
    // no open songs.
    if (! windows.empty())
        closeAll();

    // The hooks capture this and the context outlives it, so they have to be emptied. That comes
    // after closeAll, so songs being closed can still use them.
    app.openSong = nullptr;
    app.newSong = nullptr;
    app.closeSong = nullptr;
    app.rememberOpenSongs = nullptr;
    app.openSongNames = nullptr;
    app.showSongWindow = nullptr;
    app.isOpenInStudio = nullptr;
    noticeReceiver.reset();
}

int SongWindows::visibleWindowCount() const
{
    return (int) visibleWindows (false).size();
}

std::vector<MainWindow*> SongWindows::visibleWindows (bool withSongOnly) const
{
    std::vector<MainWindow*> shown;

    // A hidden window counts as closed, though it may stay in the list until its posted deletion
    // runs.
    for (auto& window : windows)
        if (window->isVisible() && (! withSongOnly || window->getContent().getSession() != nullptr))
            shown.push_back (window.get());

    return shown;
}

MainWindow* SongWindows::windowOf (const MainComponent& content) const
{
    // Compares addresses over the whole list, hidden windows included. Content that belongs to no
    // window here gives nullptr.
    for (auto& window : windows)
        if (&window->getContent() == &content)
            return window.get();

    return nullptr;
}

MainWindow* SongWindows::findWindow (const ProjectFolder& folder) const
{
    for (auto* window : visibleWindows (true))
        if (window->getContent().getSession()->folder.folder == folder.folder)
            return window;

    return nullptr;
}

bool SongWindows::isOpenInKaraoke (const ProjectFolder& folder) const
{
    // An empty hook counts as not open in Karaoke.
    return app.isOpenInKaraoke != nullptr && app.isOpenInKaraoke (folder.folder);
}

MainWindow& SongWindows::addWindow()
{
    auto window = std::make_unique<MainWindow> (app);

    // With the last window at (100, 80), the new one goes to (128, 108).
    if (! windows.empty())
        window->setTopLeftPosition (windows.back()->getPosition() + juce::Point<int> (28, 28));

    window->setVisible (true);
    windows.push_back (std::move (window));
    // The reference stays valid when the vector grows, because the vector holds pointers and the
    // window itself doesn't move.
    return *windows.back();
}

//==============================================================================
void SongWindows::restoreOpenSongs()
{
    auto entries = juce::StringArray::fromLines (app.settings.getValue ("openSongs"));
    entries.trim();
    entries.removeEmptyStrings();

    const auto lastSong = app.settings.getValue ("lastSong");

    // With no open songs listed, the last song alone is tried.
    if (entries.isEmpty() && lastSong.isNotEmpty())
        entries.add (lastSong);

    const juce::File front (juce::File::isAbsolutePath (lastSong) ? lastSong : juce::String());
    MainWindow* frontWindow = nullptr;

    for (const auto& entry : entries)
    {
        ProjectFolder folder;

        // The order matters: juce::File expects an absolute path, and songFolder::open fills the
        // folder that the two checks after it compare. A path whose song already has a window is
        // skipped.
        if (! juce::File::isAbsolutePath (entry) || songFolder::open (juce::File (entry), folder).failed()
            || findWindow (folder) != nullptr || isOpenInKaraoke (folder))
            continue;

        auto& window = addWindow();
        window.getContent().loadSong (folder);

        if (folder.folder == front)
            frontWindow = &window;
    }

    if (windows.empty())
        newSong();
    else if (frontWindow != nullptr)
        frontWindow->toFront (true);

    // Entries skipped above drop out of the setting here, since only songs in visible windows are
    // written.
    saveOpenSongs();
}

void SongWindows::show()
{
    // No window is visible after the last one was closed while Karaoke stayed open. The songs then
    // come back from the settings.
    if (const auto shown = visibleWindows (false); ! shown.empty())
        shown.front()->toFront (true);
    else
        restoreOpenSongs();
}

void SongWindows::openSong (const ProjectFolder& folder, MainComponent* requester)
{
    if (auto* window = findWindow (folder))
    {
        window->toFront (true);
        return;
    }

    // Two Sessions on one folder would each save over the other's takes.
    if (isOpenInKaraoke (folder))
    {
        if (requester != nullptr)
            requester->getBanner().show (songFolder::displayName (folder.folder) + " is open in Karaoke. Close it there first.");

        return;
    }

    // The requester's window is reused, so opening a song from a fresh start doesn't leave an
    // empty window behind.
    if (requester != nullptr && requester->isUntouchedNewSong())
    {
        requester->closeSong();
        requester->loadSong (folder);
        return;
    }

    auto& window = addWindow();
    window.getContent().loadSong (folder);
    window.toFront (true);
}

void SongWindows::newSong()
{
    ProjectFolder made;

    if (const auto result = MainComponent::makeUntitledSong (made); result.failed())
    {
        // With no window to say it in, it is said in an alert of its own.
        if (! windows.empty())
            windows.back()->getContent().getBanner().show (result.getErrorMessage());
        else
            MainComponent::showWarning ("Couldn't make a new song", result.getErrorMessage());

        return;
    }

    // A folder that already has a window is raised, since loading it again would put two Sessions
    // on it.
    auto* window = findWindow (made);

    if (window == nullptr)
    {
        window = &addWindow();
        window->getContent().loadSong (made);
    }

    window->toFront (true);

    // Looked up again because findWindow only returns a window that has a session on this folder.
    // If loading left none, nothing is marked or saved.
    if (auto* shown = findWindow (made))
    {
        shown->getContent().createdUntitled = true;
        saveOpenSongs();
    }
}

void SongWindows::close (MainComponent& content)
{
    auto* window = windowOf (content);

    if (window == nullptr)
        return;

    if (auto* song = content.getSession(); song != nullptr && song->isRecording())
    {
        content.getBanner().show ("Stop recording before closing this song.");
        return;
    }

    // Other windows remain, so this one can go by itself. closeAndDiscard hides it before
    // saveOpenSongs runs, which is what drops its song from the list.
    if (visibleWindowCount() != 1 || closingAll)
    {
        content.saveOrAsk ("Close without saving", [this, window]
        {
            closeAndDiscard (*window);
            saveOpenSongs();
        });
        return;
    }

    if (! app.isKaraokeOpen || ! app.isKaraokeOpen())
    {
        // The song stays loaded and listed until the quit closes every window, so it reopens next time.
        if (requestQuit)
            requestQuit();

        return;
    }

    // Karaoke stays up: "openSongs" keeps naming this song, so the studio reopens it next time.
    content.saveOrAsk ("Close without saving", [this, window] { closeAndDiscard (*window); });
}

void SongWindows::closeAndDiscard (MainWindow& window)
{
    window.getContent().closeSong();
    window.setVisible (false);
    deleteLater (window);
}

void SongWindows::deleteLater (MainWindow& window)
{
    // Posted: the window may be inside its own close handler.
    juce::MessageManager::callAsync ([this, weak = std::weak_ptr<bool> (alive), target = &window]
    {
        if (weak.expired())
            return;

        // The target is only compared, not dereferenced, because closeAll may have destroyed the
        // window before this call runs.
        const auto found = std::find_if (windows.begin(), windows.end(), [target] (auto& w) { return w.get() == target; });

        if (found != windows.end())
            windows.erase (found);
    });
}

void SongWindows::saveBeforeQuit (std::function<void()> quit)
{
    // Safe pointers, because a window can be deleted while the question about another song is
    // still waiting.
    std::vector<juce::Component::SafePointer<MainComponent>> contents;

    for (auto* window : visibleWindows (true))
        contents.emplace_back (&window->getContent());

    saveEachBeforeQuit (std::move (contents), std::move (quit));
}

void SongWindows::saveEachBeforeQuit (std::vector<juce::Component::SafePointer<MainComponent>> contents, std::function<void()> quit)
{
    // One question at a time: the next song is saved once this one's answer is in.
    while (! contents.empty() && contents.front() == nullptr)
        contents.erase (contents.begin());

    // The only place quit is called. If saveOrAsk doesn't call back, the chain ends and the
    // program goes on.
    if (contents.empty())
        return quit();

    auto* content = contents.front().getComponent();
    // Taken off before the rest moves into the callback, so each round has one song fewer: three
    // songs take three rounds, and the fourth call quits.
    contents.erase (contents.begin());
    content->saveOrAsk ("Quit without saving", [this, weak = std::weak_ptr<bool> (alive), rest = std::move (contents), quit]
    {
        if (! weak.expired())
            saveEachBeforeQuit (rest, quit);
    });
}

void SongWindows::closeAll()
{
    // Must come before closingAll is set, which turns saveOpenSongs into a no-op. Saves made while
    // the windows go then can't shorten the stored list.
    saveOpenSongs();
    closingAll = true;

    while (! windows.empty())
    {
        windows.back()->getContent().closeSong();
        windows.pop_back();
    }

    closingAll = false;
}

void SongWindows::saveOpenSongs()
{
    if (closingAll)
        return;

    juce::StringArray paths;
    juce::String lastSong;

    for (auto* window : visibleWindows (true))
    {
        auto& content = window->getContent();

        if (content.isUntouchedNewSong())
            continue;

        const auto path = content.getSession()->folder.folder.getFullPathName();
        paths.add (path);

        // The first song listed stands until an active window replaces it. With A, B and C open
        // and B active the result is B; with none active it is A.
        if (lastSong.isEmpty() || window->isActiveWindow())
            lastSong = path;
    }

    app.settings.setValue ("openSongs", paths.joinIntoString ("\n"));

    // With no song to name, the old value stays, and restoreOpenSongs falls back on it when
    // "openSongs" is empty.
    if (lastSong.isNotEmpty())
        app.settings.setValue ("lastSong", lastSong);

    app.settings.saveIfNeeded();
}
} // namespace qm
