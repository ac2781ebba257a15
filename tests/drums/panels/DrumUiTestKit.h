#pragma once

#include "tests/song/SessionTestKit.h"

#include "drums/DrumKitPlugin.h"
#include "drums/panels/DrumTrackFunctions.h"
#include "engine/devices/DeviceManager.h"
#include "engine/testing/ManualDevicePump.h"
#include "engine/testing/TestSignals.h"
#include "look/Palette.h"
#include "look/Theme.h"
#include "song/Selection.h"
#include "tests/support/LookProbe.h"
#include "tests/support/MenuItems.h"

namespace juce
{
/** Lists read in failure messages. */
inline void PrintTo (const StringArray& a, std::ostream* os)     { *os << "[" << a.joinIntoString ("|") << "]"; }
inline void PrintTo (const String& s, std::ostream* os)          { *os << s; }
}

namespace qm::test
{

/** A real song at 120 bpm in 4/4 with nothing to undo, its selection, and mouse events made the way
    the toolkit makes them. */
class DrumUiTest : public OpenSongTest
{
protected:
    Selection selection;

    /** A drum track "Drums" (last song track) with one clip of a pattern at a time. */
    eng::Clip* drumClip (const DrumPattern& pattern, double start = 0.0)
    {
        auto t = drumui::drumTrackFor (*s, selection, true);
        return s->addDrumPattern (t, pattern, start, "Beat");
    }

    static juce::MouseEvent mouse (juce::Component& c, juce::Point<int> at, juce::ModifierKeys mods = {},
                                   int clicks = 1, std::optional<juce::Point<int>> downAt = {})
    {
        const auto now = juce::Time::getCurrentTime();
        const auto down = downAt.value_or (at);
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods, 0.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, &c, &c, now, down.toFloat(), now, clicks, down != at);
    }

    static juce::ModifierKeys left()    { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier); }
    static juce::ModifierKeys right()   { return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier); }
    static juce::ModifierKeys shift()   { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier); }

    static void press (juce::Component& c, juce::Point<int> at, juce::ModifierKeys mods = left())
    {
        static_cast<juce::Component&> (c).mouseDown (mouse (c, at, mods));
    }

    static void release (juce::Component& c, juce::Point<int> at, std::optional<juce::Point<int>> downAt = {})
    {
        static_cast<juce::Component&> (c).mouseUp (mouse (c, at, {}, 1, downAt));
    }

    static void drag (juce::Component& c, juce::Point<int> downAt, juce::Point<int> at)
    {
        static_cast<juce::Component&> (c).mouseDrag (mouse (c, at, left(), 1, downAt));
    }

    /** Writes a picture in the program's look, over a panel, into the temp folder for people to look at. */
    static void savePicture (juce::Component& c, const juce::String& name)
    {
        Theme theme;
        c.setLookAndFeel (&theme);
        const auto image = paintImage (c.getWidth(), c.getHeight(), [&c] (juce::Graphics& g)
        {
            g.fillAll (palette::panel);
            c.paintEntireComponent (g, false);
        });
        c.setLookAndFeel (nullptr);

        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
};

} // namespace qm::test
