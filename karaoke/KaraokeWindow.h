#pragma once

#include "karaoke/KaraokeContext.h"
#include "studio/ModeWindows.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
class KaraokeView;

/** The window of Karaoke mode: one KaraokeView under a menu bar of one menu. It saves its song
    before a close or a quit and asks what to do when that fails, and asks for the audio device for
    its song when it becomes active. Made and deleted by the application; message thread only. */
class KaraokeWindow final : public juce::DocumentWindow,
                            public juce::MenuBarModel,
                            public ModeWindows::Karaoke
{
public:
    /** Builds the window and shows it, centred, with a content area of 1100 x 720. */
    explicit KaraokeWindow (KaraokeContext);
    ~KaraokeWindow() override;

    /** Saves the song (asking when that fails), then runs onClose, or asks to quit without one. */
    void closeButtonPressed() override;
    /** Becoming active asks for the audio device for the open song. */
    void activeWindowStatusChanged() override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int, const juce::String&) override;
    void menuItemSelected (int, int) override {}

    void bringToFront() override;
    Session* openSession() const override;
    void showNotice (const juce::String&) override;
    void saveBeforeQuit (std::function<void()> quit) override;

    KaraokeView& getView() const noexcept       { return *view; }

    /** What the close button asks without onClose; the program's quit unless replaced. */
    std::function<void()> requestQuit;

private:
    /** Saves the open song; when that fails with changes unsaved, asks whether to go on without
        them. proceed runs once the song is saved or the user chose to lose the changes. */
    void saveOrAsk (const juce::String& discardButtonText, std::function<void()> proceed);

    const KaraokeContext context;
    KaraokeView* view = nullptr;
    /** The view's song token of the song whose unsaved changes the user chose to lose: a quit
        after that close asks no more. A token, since a later song's Session can reuse the address. */
    int discardedSong = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KaraokeWindow)
};
} // namespace qm
