#pragma once

#include "song/ProjectFolder.h"

#include <functional>
#include <memory>

namespace qm
{
struct KaraokeContext;
struct StudioContext;
class Session;

/** The top-level windows of the two modes as the application uses them, made by factories that the
    entry point fills. A mode whose factory is empty cannot be switched to: its card leaves the start
    window up, and a second start opens no songs. */
struct ModeWindows
{
    /** The list of studio windows. */
    class Studio
    {
    public:
        virtual ~Studio() = default;

        /** Opens a window for each song open last time, or a new song when none opens. */
        virtual void restoreOpenSongs() = 0;
        /** Brings the first visible window forward; with none visible, restores the open songs. */
        virtual void show() = 0;
        /** Brings the song's window forward, or opens the song in a new window. */
        virtual void openSong (const ProjectFolder&) = 0;
        /** Stores the open songs, then closes every window after its song is saved. */
        virtual void closeAll() = 0;
        virtual int visibleWindowCount() const = 0;
        /** Saves every song before a quit; quit runs once all are saved, or the user chose to lose
            what did not save. A Cancel runs nothing. */
        virtual void saveBeforeQuit (std::function<void()> quit)     { quit(); }
    };

    /** The karaoke window. Its close button calls onClose, or quits when that is empty. */
    class Karaoke
    {
    public:
        virtual ~Karaoke() = default;

        /** Brings the window to the front with keyboard focus. */
        virtual void bringToFront() = 0;
        /** The song the karaoke view shows; null on its home page. */
        virtual Session* openSession() const = 0;
        /** Shows a sentence where the window shows its notices. */
        virtual void showNotice (const juce::String&) = 0;
        /** Saves the song before a quit; quit runs once it is saved, or the user chose to lose what
            did not save. A Cancel runs nothing. */
        virtual void saveBeforeQuit (std::function<void()> quit)     { quit(); }

        std::function<void()> onOpenStudio;
        std::function<void()> onClose;
    };

    std::function<std::unique_ptr<Studio> (StudioContext&)> makeStudio;
    std::function<std::unique_ptr<Karaoke> (const KaraokeContext&)> makeKaraoke;
};
} // namespace qm
