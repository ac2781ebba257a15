#include "karaoke/KaraokeView.h"
#include "karaoke/TakesPanel.h"
#include "look/Palette.h"
#include "tests/support/HostWindow.h"
#include "tests/support/LookProbe.h"
#include "tests/support/PeerMouse.h"
#include "tests/support/TestSupport.h"

namespace qm::test
{
namespace
{
TakeInfo take (int track, const juce::String& name, double start, double end)
{
    TakeInfo t;
    t.track = track;
    t.name = name;
    t.start = start;
    t.end = end;
    return t;
}

/** The panel at the song page's size in a window of its own, every callback noted as a line. */
class TakesPanelTest : public ::testing::Test
{
protected:
    TakesPanel panel;
    HostWindow host { panel, 296, 428 };
    PeerMouse mouse;
    juce::StringArray calls;

    juce::String called() const     { return calls.joinIntoString ("; "); }

    // Row 0 is the voice row, row 1 the newest take; rows start at x 12, y 52, 122 apart, 272 wide.
    static constexpr int row0 = 52, row1 = 174;

    void SetUp() override
    {
        panel.onEffects = [this] (int t) { calls.add ("effects " + juce::String (t)); };
        panel.onRename = [this] (int t) { calls.add ("rename " + juce::String (t)); };
        panel.onDelete = [this] (int t) { calls.add ("delete " + juce::String (t)); };
        panel.onMatch = [this] (int t) { calls.add ("match " + juce::String (t)); };
        panel.onAudible = [this] (int t, bool on) { calls.add ("audible " + juce::String (t) + " " + juce::String ((int) on)); };
        panel.onVolume = [this] (int t, float db) { calls.add ("volume " + juce::String (t) + " " + juce::String (db, 3)); };
        panel.onVolumeDone = [this] { calls.add ("done"); };
    }

    void TearDown() override
    {
        menuWasShown();
    }

    /** Takes 1 and 3 hold audio, take 2 is empty, take 4 (track 5) records next. */
    static TakesPanel::State fourTakes()
    {
        TakesPanel::State s;
        s.takes = { take (2, "Take 1", 1.0, 2.0), take (3, "Take 2", 0.0, 0.0), take (4, "Ana", 2.0, 65.0), take (5, "Take 4", 0.0, 0.0) };
        s.voiceTrack = 5;
        s.songLength = 120.0;
        return s;
    }

    juce::StringArray rowSummary() const
    {
        juce::StringArray rows;

        for (const auto& r : panel.getRows())
            rows.add (juce::String (r.track) + (r.isVoice ? " voice #" : " #") + juce::String (r.number));

        return rows;
    }

    void rightClick (juce::Point<int> at)
    {
        mouse.move (panel, at);
        mouse.down (panel, at, juce::ModifierKeys::rightButtonModifier);
        mouse.up (panel, at);
    }

    /** Whether a click made a pop-up menu (it is made at once, before the loop runs); closes it. */
    bool menuWasShown()
    {
        const bool shown = juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_TRUE (pumpUntil ([] { return ! juce::PopupMenu::dismissAllActiveMenus(); }));
        return shown;
    }

    /** Opens the menu of the newest take and chooses with the keyboard, as a user can. A menu closes
        itself when its window loses the keyboard focus, which other windows on the test's X server
        may take meanwhile: then it is tried again. */
    bool chooseFromMenu (const std::function<void()>& keys)
    {
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            menuWasShown();
            host.toFront (true);

            if (! pumpUntil ([this] { return host.getPeer() != nullptr && host.getPeer()->isFocused(); }, 10000))
                continue;

            rightClick ({ 150, row1 + 50 });

            if (! pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }))
                continue;

            keys();

            if (pumpUntil ([this] { return ! calls.isEmpty(); }, 3000))
                return true;
        }

        return false;
    }
};
} // namespace

TEST_F (TakesPanelTest, AnUnchangedStateIsNoUpdate)
{
    auto state = fourTakes();
    EXPECT_TRUE (panel.setState (state));
    EXPECT_FALSE (panel.setState (state));

    state.takes[2].volumeDb = 0.04f;    // shown the same
    EXPECT_FALSE (panel.setState (state));
    state.takes[2].volumeDb = 0.2f;
    EXPECT_TRUE (panel.setState (state));
    state.recordedSeconds = 1.5;
    EXPECT_TRUE (panel.setState (state));
    state.takes[0].name = "Bo";
    EXPECT_TRUE (panel.setState (state));
}

// "Your voice" first, then the takes that hold audio from the newest; numbers and colours follow
// the song's order, and the heading counts the take rows.
TEST_F (TakesPanelTest, RowsNumbersColoursAndTheHeading)
{
    struct Case
    {
        const char* name;
        TakesPanel::State state;
        juce::StringArray rows;
        juce::String count;
    };

    TakesPanel::State fresh;
    fresh.takes = { take (2, "Take 1", 0.0, 0.0) };
    fresh.voiceTrack = 2;

    TakesPanel::State one;
    one.takes = { take (2, "Take 1", 0.0, 3.0), take (3, "Take 2", 0.0, 0.0) };
    one.voiceTrack = 3;

    const Case cases[] {
        { "a new song", fresh, { "2 voice #1" }, "0 recordings" },
        { "one take", one, { "3 voice #2", "2 #1" }, "1 recording" },
        { "an empty take between", fourTakes(), { "5 voice #4", "4 #3", "2 #1" }, "2 recordings" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        panel.setState (c.state);
        EXPECT_EQ (rowSummary(), c.rows);
        EXPECT_EQ (panel.countText(), c.count);

        const auto image = snapshot (panel);

        for (int i = 0; i < (int) panel.getRows().size(); ++i)
        {
            const auto& row = panel.getRows()[(size_t) i];
            const int y = row0 + 122 * i + 23;

            if (! row.isVoice)
                EXPECT_TRUE (pixelIs (image, 12 + 28 - 10, y, takeColour (row.number))) << "badge of take " << row.number;
        }
    }

    // The hint shows under a lone voice row, and not while it records.
    const auto hintArea = juce::Rectangle<int> (18, 178, 296 - 36, 82);
    panel.setState (fresh);
    EXPECT_GT (countPixels (snapshot (panel), hintArea, palette::dim, 40), 100);
    fresh.recording = true;
    panel.setState (fresh);
    EXPECT_EQ (countPixels (snapshot (panel), hintArea, palette::dim, 40), 0);
}

TEST_F (TakesPanelTest, EachZoneFiresItsOwnCallback)
{
    panel.setState (fourTakes());
    const bool right = true;

    struct Case
    {
        const char* zone;
        juce::Point<int> at;
        bool rightButton;
        const char* calls;
        bool menu;
    };

    const Case cases[] {
        { "volume bar", { 90, row1 + 74 }, false, "volume 4 -12.000; done", false },
        { "switch", { 222, row1 + 23 }, false, "audible 4 0", false },
        { "Effects", { 220, row1 + 74 }, false, "effects 4", false },
        { "dots", { 258, row1 + 23 }, false, "", true },
        { "right-click on a take", { 150, row1 + 50 }, right, "", true },
        { "left click on a take", { 150, row1 + 50 }, false, "", false },
        { "voice volume bar", { 90, row0 + 74 }, false, "volume 5 -12.000; done", false },
        { "voice switch", { 222, row0 + 23 }, false, "audible 5 1", false },
        { "voice Effects", { 220, row0 + 74 }, false, "effects 5", false },
        { "where a take has its dots", { 258, row0 + 23 }, false, "", false },
        { "right-click on the voice row", { 150, row0 + 50 }, right, "", false },
        { "the heading", { 150, 30 }, right, "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.zone);
        calls.clear();

        if (c.rightButton)
            rightClick (c.at);
        else
            mouse.click (panel, c.at);

        EXPECT_EQ (called(), c.calls);
        EXPECT_EQ (menuWasShown(), c.menu);
    }
}

// -30 dB at the bar's left end, +6 dB (where the engine's volume ends) at its right end over
// w - 192 = 80 px; near unity snaps to 0.
TEST_F (TakesPanelTest, TheVolumeBarMapsAndEndsEachPress)
{
    panel.setState (fourTakes());

    struct Case { int x; const char* db; };

    for (const auto c : { Case { 50, "-30.000" }, Case { 129, "5.550" }, Case { 117, "0.000" }, Case { 119, "1.050" },
                          Case { 115, "-0.750" } })
    {
        calls.clear();
        mouse.click (panel, { c.x, row1 + 74 });
        EXPECT_EQ (called(), "volume 4 " + juce::String (c.db) + "; done") << c.x;
    }

    calls.clear();
    mouse.down (panel, { 60, row1 + 74 });
    mouse.drag (panel, { 240, row1 + 10 });
    mouse.drag (panel, { 20, row1 + 200 });
    mouse.up (panel, { 20, row1 + 200 });
    EXPECT_EQ (called(), "volume 4 -25.500; volume 4 6.000; volume 4 -30.000; done");

    calls.clear();
    mouse.down (panel, { 150, row1 + 50 });
    mouse.drag (panel, { 90, row1 + 74 });
    mouse.up (panel, { 90, row1 + 74 });
    EXPECT_TRUE (calls.isEmpty()) << "a press elsewhere drags no level";

    struct Text { float db; const char* text; };

    for (const auto t : { Text { -30.0f, "-30 dB" }, Text { -0.4f, "0 dB" }, Text { 0.0f, "0 dB" }, Text { 0.4f, "0 dB" },
                          Text { 0.6f, "+1 dB" }, Text { 12.0f, "+12 dB" } })
        EXPECT_EQ (TakesPanel::levelText (t.db), t.text);

    // The knob sits at the filled end.
    auto state = fourTakes();
    const auto knobAt = [&] (float db, int x)
    {
        state.takes[2].volumeDb = db;
        panel.setState (state);
        return pixelIs (snapshot (panel), x, row1 + 74, juce::Colours::white, 8);
    };
    EXPECT_TRUE (knobAt (-30.0f, 50));
    EXPECT_FALSE (knobAt (-30.0f, 130));
    EXPECT_TRUE (knobAt (6.0f, 130));
    EXPECT_FALSE (knobAt (6.0f, 50));
    EXPECT_TRUE (knobAt (12.0f, 130)) << "a louder take from elsewhere shows at the end";
}

TEST_F (TakesPanelTest, ADoubleClickRenamesFromATakesNameOnly)
{
    panel.setState (fourTakes());

    struct Case { juce::Point<int> at; const char* calls; };

    for (const auto& c : { Case { { 100, row1 + 20 }, "rename 4" }, Case { { 100, row1 + 46 }, "" }, Case { { 100, row0 + 20 }, "" } })
    {
        calls.clear();
        mouse.doubleClick (panel, c.at);
        EXPECT_EQ (called(), c.calls) << c.at.toString();
    }
}

// 200 px per wheel unit; the last row stops 10 px above the list's bottom (at 428 - 14).
TEST_F (TakesPanelTest, TheWheelScrollsToTheLastRow)
{
    auto state = fourTakes();
    state.takes[1].end = 4.0;       // four rows: 488 px of rows in a 362 px list
    panel.setState (state);

    mouse.wheel (panel, { 150, 200 }, -0.25f);
    EXPECT_EQ (panel.getScroll(), 50);
    mouse.wheel (panel, { 150, 200 }, -1.0f);
    EXPECT_EQ (52 + 3 * 122 + 112 - panel.getScroll(), 428 - 14 - 10);
    mouse.wheel (panel, { 150, 200 }, 1.0f);
    EXPECT_EQ (panel.getScroll(), 0);

    // Scrolled rows answer where they are drawn.
    mouse.wheel (panel, { 150, 200 }, -0.25f);
    calls.clear();
    mouse.click (panel, { 220, row1 - 50 + 74 });
    EXPECT_EQ (called(), "effects 4");
}

// The real menu: four items and a separator, each running its own callback with the row's track.
TEST_F (TakesPanelTest, TheMenuOffersFourItems)
{
    panel.setState (fourTakes());
    juce::String titles;

    // Reading the titles ends with Escape, which closes the menu and notes nothing: that attempt is
    // counted as done by a note of its own.
    ASSERT_TRUE (chooseFromMenu ([&]
    {
        juce::StringArray texts;

        for (auto* item : juce::Component::getCurrentlyModalComponent()->getChildren())
            texts.add (item->getAccessibilityHandler() != nullptr ? item->getAccessibilityHandler()->getTitle() : juce::String ("?"));

        titles = texts.joinIntoString ("; ");
        calls.add ("read");
    }));
    EXPECT_EQ (titles, "Effects...; Rename...; Sound like the record; ; Delete take...");

    struct Case { int downs; const char* call; };

    for (const auto c : { Case { 1, "effects 4" }, Case { 2, "rename 4" }, Case { 3, "match 4" }, Case { 4, "delete 4" } })
    {
        calls.clear();
        EXPECT_TRUE (chooseFromMenu ([&]
        {
            for (int i = 0; i < c.downs; ++i)
                mouse.key (panel, juce::KeyPress (juce::KeyPress::downKey));

            mouse.key (panel, juce::KeyPress (juce::KeyPress::returnKey));
        })) << c.call;
        EXPECT_EQ (called(), c.call);
    }
}

// The voice row's card and badge turn red while recording, and its line counts the take's time.
TEST_F (TakesPanelTest, TheVoiceRowWhileRecording)
{
    auto state = fourTakes();
    panel.setState (state);
    const auto idle = snapshot (panel);
    EXPECT_EQ (panel.statusText (panel.getRows()[0]), juce::String::fromUTF8 ("Hear yourself is off \xc2\xb7 next: Take 4"));
    EXPECT_LT (idle.getPixelAt (28 + 12 - 10, row0 + 23).getAlpha(), 160) << "unlit badge";

    state.recording = true;
    state.recordedSeconds = 74.6;
    panel.setState (state);
    const auto image = snapshot (panel);
    EXPECT_EQ (panel.statusText (panel.getRows()[0]), "Recording  1:15");
    EXPECT_TRUE (pixelIs (image, 28 + 12 - 10, row0 + 23, palette::record)) << "badge";

    const auto edge = image.getPixelAt (13, row0 + 56);
    EXPECT_GT (edge.getRed(), 180) << "red outline";
    EXPECT_LT (edge.getGreen(), 120);

    state.recording = false;
    state.hearYourself = true;
    panel.setState (state);
    EXPECT_EQ (panel.statusText (panel.getRows()[0]), juce::String::fromUTF8 ("Live as you hear it \xc2\xb7 next: Take 4"));
    EXPECT_TRUE (pixelIs (snapshot (panel), 28 + 12 - 10, row0 + 23, palette::accent)) << "lit badge";

    const auto& newest = panel.getRows()[1];
    EXPECT_EQ (panel.statusText (newest), "1:03 sung, from 0:02");
    state.takes[2].audible = false;
    panel.setState (state);
    EXPECT_EQ (panel.statusText (panel.getRows()[1]), "1:03 sung, from 0:02  (off)");
    EXPECT_LT (snapshot (panel).getPixelAt (28 + 12 - 10, row1 + 23).getAlpha(), 160) << "a switched-off badge";
}
} // namespace qm::test
