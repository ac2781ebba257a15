#pragma once

#include "studio/MainWindow.h"
#include "studio/ModeWindows.h"
#include "studio/StudioContext.h"

namespace qm
{
class MainComponent;

/** The studio's windows, one per song: opens, makes, closes and remembers songs ("openSongs",
    "lastSong") and serves the window hooks of the studio context while it lives. Message thread only. */
class SongWindows final : public ModeWindows::Studio
{
public:
    explicit SongWindows (StudioContext&);
    ~SongWindows() override;

    void restoreOpenSongs() override;
    void show() override;
    void openSong (const ProjectFolder& folder) override    { openSong (folder, nullptr); }
    void closeAll() override;
    int visibleWindowCount() const override;
    void saveBeforeQuit (std::function<void()> quit) override;

    /** An untouched new song in the requesting window is replaced; else the song gets a window. */
    void openSong (const ProjectFolder&, MainComponent* requester);
    void newSong();
    /** Closes the content's window once its song is saved (or the user chose to lose the changes);
        refused while it records. The last window asks the program to quit instead. */
    void close (MainComponent&);
    /** The first visible window showing the folder. */
    MainWindow* findWindow (const ProjectFolder&) const;
    /** A new visible window, 28 px down and right of the last one. */
    MainWindow& addWindow();
    void saveOpenSongs();

    /** Every window made, in order; closed ones stay hidden until a posted call deletes them. */
    const std::vector<std::unique_ptr<MainWindow>>& getWindows() const noexcept     { return windows; }

    /** Asks the program to quit; the application's quit unless replaced. */
    std::function<void()> requestQuit;

private:
    StudioContext& app;
    std::vector<std::unique_ptr<MainWindow>> windows;
    bool closingAll = false;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    std::unique_ptr<StudioContext::NoticeReceiver> noticeReceiver;

    std::vector<MainWindow*> visibleWindows (bool withSongOnly) const;
    MainWindow* windowOf (const MainComponent&) const;
    bool isOpenInKaraoke (const ProjectFolder&) const;
    void closeAndDiscard (MainWindow&);
    void deleteLater (MainWindow&);
    void saveEachBeforeQuit (std::vector<juce::Component::SafePointer<MainComponent>>, std::function<void()> quit);

    JUCE_DECLARE_NON_COPYABLE (SongWindows)
};
} // namespace qm
