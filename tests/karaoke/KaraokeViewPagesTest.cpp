#include "tests/karaoke/KaraokeTestKit.h"

#include "look/Palette.h"
#include "prep/Romanise.h"

namespace qm::test
{
// Each page shows its own controls; on the song page at 1100 x 720 they sit where the layout puts
// them: the bottom strip's two rows, the tools row, the takes column and the lyrics in the rest.
TEST_F (KaraokeViewTest, PagesShowTheirControlsWhereTheLayoutPutsThem)
{
    auto in = inside();
    const auto visible = [] (std::initializer_list<juce::Component*> cs)
    {
        juce::String shown;

        for (auto* c : cs)
            shown << (c->isVisible() ? "1" : "0");

        return shown;
    };
    const auto topAndPages = [&] { return visible ({ &in.newSongButton(), &in.studioButton(), &in.cancelButton(), &in.playButton(),
                                                     &in.positionSlider(), &in.exportButton(), &in.takesPanel(), &in.lyricsView() }); };

    EXPECT_EQ (topAndPages(), "01000000");
    in.setWorkJob (std::make_shared<KaraokeJob>(), "Working");
    EXPECT_EQ (topAndPages(), "11100000");
    EXPECT_FALSE (in.newSongButton().isEnabled());
    EXPECT_EQ (in.cancelButton().getBounds(), juce::Rectangle<int> (490, 76 + 322 + 131, 120, 38));
    in.setWorkJob (nullptr, {});
    in.setPage (0);

    const auto song = makeSong ("Layout");
    view->openSong (song);
    ASSERT_EQ (in.page(), 2);
    EXPECT_EQ (topAndPages(), "11011111");
    EXPECT_TRUE (in.newSongButton().isEnabled());
    EXPECT_FALSE (in.earlierButton().isVisible()) << "no lyric lines";
    EXPECT_FALSE (in.lettersButton().isVisible());

    EXPECT_EQ (in.playButton().getBounds(), juce::Rectangle<int> (42, 576, 64, 76));
    EXPECT_EQ (in.recordButton().getBounds(), juce::Rectangle<int> (114, 576, 76, 76));
    EXPECT_EQ (in.timeLabel().getBounds(), juce::Rectangle<int> (210, 576, 52, 76));
    EXPECT_EQ (in.positionSlider().getBounds(), juce::Rectangle<int> (268, 576, 360, 76));
    EXPECT_EQ (in.lengthLabel().getBounds(), juce::Rectangle<int> (634, 576, 52, 76));
    EXPECT_EQ (in.matchButton().getBounds(), juce::Rectangle<int> (706, 593, 220, 42));
    EXPECT_EQ (in.exportButton().getBounds(), juce::Rectangle<int> (938, 593, 120, 42));
    EXPECT_EQ (in.inputBox().getBounds(), juce::Rectangle<int> (42, 662, 203, 26));
    const int levelX = in.channelBox().isVisible() ? 253 + 124 : 253;
    EXPECT_EQ (in.levelArea(), juce::Rectangle<int> (levelX, 662, 24, 26));
    EXPECT_EQ (in.outputBox().getBounds().getX(), levelX + 24 + 14);
    EXPECT_EQ (in.takesPanel().getBounds(), juce::Rectangle<int> (780, 122, 296, 428));
    EXPECT_EQ (in.lyricsView().getBounds(), juce::Rectangle<int> (20, 120, 740, 432));
    EXPECT_EQ (in.studioButton().getBounds().getRight(), 1076);
    EXPECT_EQ (in.newSongButton().getBounds().getRight(), in.studioButton().getX() - 10);
    EXPECT_EQ (in.pasteLyricsButton().getBounds().getRight(), 1076);
    EXPECT_EQ (in.findLyricsButton().getBounds().getRight(), in.pasteLyricsButton().getX() - 8);

    // With lines, Earlier and Later join the tools row to the left of the lyrics buttons, and lines
    // in an Indic script bring the letters button into the lyrics' bottom-left corner.
    in.showLyrics ({ { 1.0, juce::String::fromUTF8 ("नमस्ते") } }, {});
    EXPECT_EQ (in.laterButton().getBounds().getRight(), in.findLyricsButton().getX() - 8);
    EXPECT_EQ (in.earlierButton().getBounds().getRight(), in.laterButton().getX() - 8);
    EXPECT_TRUE (in.lettersButton().isVisible());
    EXPECT_EQ (in.lettersButton().getBounds().getBottomLeft(), juce::Point<int> (28, 544));
    EXPECT_EQ (in.lettersButton().getHeight(), 34);
}

// The title gets the width left of the strip's buttons: none below 666 px.
TEST_F (KaraokeViewTest, ANarrowViewGivesTheTitleNoWidth)
{
    const juce::Rectangle<int> titleArea (82, 16, 240, 25);

    for (const int width : { 1100, 660 })
    {
        view->setSize (width, 720);
        const auto image = snapshot (*view);
        EXPECT_EQ (countPixels (image, titleArea, palette::text, 30) > 0, width >= 666) << width;
        EXPECT_TRUE (inside().studioButton().isVisible());
    }
}

// Space and R play and record on every page and are used; other keys pass on. Without a song they
// do nothing.
TEST_F (KaraokeViewTest, SpaceAndRAreTheViewsKeys)
{
    auto in = inside();

    for (const auto& key : { juce::KeyPress (juce::KeyPress::spaceKey), juce::KeyPress ('r', {}, 'r'), juce::KeyPress ('R', juce::ModifierKeys::shiftModifier, 'R') })
        EXPECT_TRUE (in.keyPressed (key));

    EXPECT_FALSE (in.keyPressed (juce::KeyPress ('a', {}, 'a')));
    EXPECT_FALSE (in.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (in.notice(), "");

    view->openSong (makeSong ("Keys"));
    ASSERT_NE (in.session(), nullptr);
    EXPECT_TRUE (mouse.key (*view, juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (in.session()->isPlaying());
    EXPECT_TRUE (mouse.key (*view, juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (in.session()->isPlaying());
}

// The timer follows the song: times as minutes and seconds, the slider unless it is held (its
// release moves the playhead), and notices that go after 7 s on the song page only.
TEST_F (KaraokeViewTest, TheTimerFollowsTheSong)
{
    EXPECT_EQ (karaokeTimeText (7.9), "0:07");
    EXPECT_EQ (karaokeTimeText (750.0), "12:30");
    EXPECT_EQ (karaokeTimeText (-3.0), "0:00");

    double now = 1000.0;
    auto in = inside();
    in.stopTimer();
    in.setClock ([&] { return now; });

    view->showNotice ("At home");
    now += 8000.0;
    in.tick();
    EXPECT_EQ (in.notice(), "At home") << "home notices stay";

    view->openSong (makeSong ("Timer", 12.0));
    ASSERT_NE (in.session(), nullptr);
    in.session()->setPosition (7.5);
    in.tick();
    EXPECT_EQ (in.timeLabel().getText(), "0:07");
    EXPECT_EQ (in.lengthLabel().getText(), "0:12");
    EXPECT_DOUBLE_EQ (in.positionSlider().getValue(), 7.5);

    auto& slider = in.positionSlider();
    const auto y = slider.getHeight() / 2;
    const auto xFor = [&] (double seconds) { return juce::roundToInt (slider.getPositionOfValue (seconds)); };
    mouse.down (slider, { xFor (7.5), y });
    mouse.drag (slider, { xFor (3.0), y });
    in.session()->setPosition (9.0);
    in.tick();
    EXPECT_NEAR (slider.getValue(), 3.0, 0.1) << "a held slider is left alone";
    EXPECT_DOUBLE_EQ (in.session()->position(), 9.0);
    mouse.up (slider, { xFor (3.0), y });
    EXPECT_NEAR (in.session()->position(), 3.0, 0.1);

    view->showNotice ("On the song");
    now += 6999.0;
    in.tick();
    EXPECT_EQ (in.notice(), "On the song");
    now += 2.0;
    in.tick();
    EXPECT_EQ (in.notice(), "");
}

// While a separation or download runs only its progress moves; Cancel asks the job to stop.
TEST_F (KaraokeViewTest, OnTheWorkingPageOnlyTheProgressMoves)
{
    auto in = inside();
    in.stopTimer();
    auto job = std::make_shared<KaraokeJob>();
    juce::WaitableEvent stopped;
    bool completed = false;
    in.setWorkJob (job, "Taking the vocals out of Song...");
    in.runJob (job, [&stopped] (KaraokeJob& j)
    {
        j.progress = 0.4f;
        while (! j.cancel.load())
            juce::Thread::sleep (1);
        stopped.signal();
    },
    [&completed] (KaraokeJob&) { completed = true; });

    double now = 0.0;
    in.setClock ([&] { return now; });
    view->showNotice ("Old");
    now = 60000.0;
    ASSERT_TRUE (pumpUntil ([&] { in.tick(); return in.workProgress() > 0.3; }));
    EXPECT_EQ (in.notice(), "Old") << "only the progress moves";

    mouse.click (in.cancelButton());
    EXPECT_TRUE (stopped.wait (20000));
    ASSERT_TRUE (pumpUntil ([&] { in.tick(); return completed; }));
}

// English letters: the shown lines are romanised copies (the song keeps its script), the setting is
// stored, and the button names the song's script; replaced or moved lines show at the next tick.
TEST_F (KaraokeViewTest, EnglishLettersShowRomanisedCopies)
{
    struct Case
    {
        const char* name;
        std::vector<LyricLine> lines;
        juce::String script;
    };

    const std::vector<Case> cases {
        { "Bengali", { { 1.0, juce::String::fromUTF8 ("আমার সোনার বাংলা") }, { 3.0, "la la" } }, juce::String::fromUTF8 ("বাংলা") },
        { "Devanagari", { { 1.0, juce::String::fromUTF8 ("मेरा जूता है जापानी") }, { 3.0, "la la" } }, juce::String::fromUTF8 ("हिन्दी") },
    };

    view->openSong (makeSong ("Letters"));
    auto in = inside();
    in.stopTimer();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        in.showLyrics (c.lines, {});
        in.tick();
        EXPECT_EQ (in.lettersButton().getButtonText(), "English letters");
        EXPECT_EQ (in.shownLyrics()[0].text, c.lines[0].text);

        mouse.click (in.lettersButton());
        EXPECT_TRUE (settings->getBoolValue ("lyricsInEnglishLetters", false));
        in.tick();
        EXPECT_EQ (in.lettersButton().getButtonText(), c.script);
        EXPECT_EQ (in.shownLyrics()[0].text, romanise::toLatin (c.lines[0].text));
        EXPECT_FALSE (romanise::hasIndicLetters (in.shownLyrics()[0].text));
        EXPECT_EQ (in.shownLyrics()[1].text, "la la");
        EXPECT_EQ (in.lyrics()[0].text, c.lines[0].text) << "the song keeps its own script";

        mouse.click (in.lettersButton());
        EXPECT_FALSE (settings->getBoolValue ("lyricsInEnglishLetters", true));
        in.tick();
        EXPECT_EQ (in.shownLyrics()[0].text, c.lines[0].text);
    }

    // Lines replaced with the same count, first and last text still show their new middle.
    in.showLyrics ({ { 1.0, "first" }, { 2.0, "old middle" }, { 3.0, "last" } }, {});
    in.tick();
    in.showLyrics ({ { 1.0, "first" }, { 2.0, "new middle" }, { 3.0, "last" } }, {});
    in.tick();
    EXPECT_EQ (in.shownLyrics()[1].text, "new middle");

    // Moved lines take their new times without a rebuild.
    in.lyrics()[1].time = 2.5;
    in.tick();
    EXPECT_DOUBLE_EQ (in.shownLyrics()[1].time, 2.5);

    // The view starts with the stored choice.
    settings->setValue ("lyricsInEnglishLetters", true);
    view.reset();
    makeView();
    view->openSong (makeSong ("Letters again"));
    inside().showLyrics ({ { 1.0, juce::String::fromUTF8 ("नमस्ते") } }, {});
    inside().tick();
    EXPECT_EQ (inside().shownLyrics()[0].text, romanise::toLatin (juce::String::fromUTF8 ("नमस्ते")));
}
} // namespace qm::test
