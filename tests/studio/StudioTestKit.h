#pragma once

#include "tests/song/SessionTestKit.h"

#include "look/Palette.h"
#include "tests/plugins/PanelTestKit.h"
#include "tests/support/HostWindow.h"
#include "tests/support/MenuItems.h"

namespace juce
{
/** Lists read in failure messages. */
inline void PrintTo (const StringArray& a, std::ostream* os)     { *os << "[" << a.joinIntoString ("|") << "]"; }
inline void PrintTo (const String& s, std::ostream* os)          { *os << s; }
}

namespace qm::test
{

/** A real song on the engine's test device at 120 bpm in 4/4 with nothing to undo, shown in the
    program's look, and a mouse that goes through the windows' peers. Songs are built by code. */
class StudioTest : public OpenSongTest
{
protected:
    ScopedTheme theme;
    PeerMouse mouse;
    std::unique_ptr<HostWindow> host;

    void TearDown() override
    {
        host.reset();

        if (s != nullptr && s->isRecording())
            stopRecording();
    }

    /** Makes the panel anew from the arguments and shows it at that size in a window of its own. */
    template <typename Panel, typename... Args>
    void showPanel (std::unique_ptr<Panel>& panel, int width, int height, Args&&... args)
    {
        host.reset();
        panel = std::make_unique<Panel> (std::forward<Args> (args)...);
        host = std::make_unique<HostWindow> (*panel, width, height);
    }

    int undoSteps()     { return undoNames (*s).size(); }

    /** Song tracks of those names, each playing a generated WAV from 0 for the given time. */
    void addTracks (const juce::StringArray& names, double seconds = 4.0)
    {
        for (const auto& name : names)
        {
            s->beginEdit ("Add track");
            ASSERT_NE (s->addTrack (name, false), nullptr);
            const auto index = s->trackCount() - 1;
            const auto wav = writeWav (temp.getChildFile ("sources/" + name + ".wav"), seconds);
            ASSERT_NE (s->importAudio (index, wav, 0.0), nullptr);
        }

        clearUndo();
    }

};

} // namespace qm::test
