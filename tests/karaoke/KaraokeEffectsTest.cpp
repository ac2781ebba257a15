#include "tests/karaoke/TakesTestKit.h"

#include "effects/Effect.h"
#include "studio/EffectsRack.h"
#include "tests/plugins/PanelTestKit.h"

namespace qm::test
{
namespace
{
/** One take of a second at 1 s ("Take 1", track 2) and the voice take ("Take 2", track 3). */
class KaraokeEffectsTest : public KaraokeTakesTest
{
protected:
    void SetUp() override
    {
        KaraokeTakesTest::SetUp();
        openWithTakes (1);
    }

    EffectsSheet* sheet()   { return inside().effectsSheet(); }

    bool sheetCloses()      { return pumpUntil ([this] { return sheet() == nullptr; }); }

    /** Waits for every job of the view to be delivered, as its timer would. */
    bool jobsDelivered()
    {
        return pumpUntil ([this] { inside().tick(); return inside().pendingJobs() == 0; }, 300000);
    }

    juce::StringArray chainOf (int track)
    {
        juce::StringArray names;

        for (auto* p : session().effectsOf ({ track, {} }))
            names.add (p->getName());

        return names;
    }
};
} // namespace

TEST_F (KaraokeEffectsTest, TheSheetNamesItsTakeAndSitsAboveTheBottom)
{
    struct Case { int track; const char* title; const char* text; };

    for (const auto c : { Case { 3, "Effects on your voice", "Heard live as you sing (with Hear yourself on). Recording keeps them on the take." },
                          Case { 2, "Effects on Take 1", "On this take when it plays, and in the export. Add, reorder, switch off or drag one away." } })
    {
        panel().onEffects (c.track);
        ASSERT_NE (sheet(), nullptr);
        EXPECT_EQ (sheet()->getTitle(), c.title);
        EXPECT_EQ (sheet()->getText(), c.text);
        EXPECT_EQ (sheet()->getRack().chosenChain().track, c.track);
    }

    EXPECT_EQ (view->getNumChildComponents(), view->getIndexOfChildComponent (sheet()) + 1) << "one sheet, in front";
    EXPECT_EQ (sheet()->getBounds(), view->getLocalBounds());
    EXPECT_EQ (sheet()->cardBounds(), juce::Rectangle<int> (30, 720 - 24 - 440, 1040, 440));
    saveScreenshot (*view, "karaoke-effects-sheet.png");

    view->setSize (1000, 700);
    EXPECT_EQ (sheet()->cardBounds(), juce::Rectangle<int> (20, 700 - 24 - 440, 960, 440));
}

// Escape, a click on the veil and Done close the sheet and save; a click on the card does not,
// and Space does not play while it is open.
TEST_F (KaraokeEffectsTest, ClosingTheSheetSaves)
{
    struct Case { const char* how; std::function<void()> close; };

    const Case cases[] {
        { "Escape", [this]
          {
              // A window another test opens beside this one can take the keyboard focus; the
              // sheet gets it back when this window comes to the front again.
              bool handled = false;

              for (int attempt = 0; attempt < 5 && ! handled; ++attempt)
              {
                  view->getTopLevelComponent()->toFront (true);
                  pumpUntil ([this] { return sheet()->hasKeyboardFocus (true); }, 10000);
                  handled = mouse.key (*view, juce::KeyPress (juce::KeyPress::escapeKey));
              }

              EXPECT_TRUE (handled);
          } },
        { "the veil", [this] { mouse.click (*sheet(), { 10, 10 }); } },
        { "Done", [this] { mouse.click (sheet()->getDoneButton()); } },
    };

    float level = 0.0f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        panel().onEffects (2);
        ASSERT_TRUE (pumpUntil ([this] { return sheet() != nullptr && sheet()->hasKeyboardFocus (true); }, 10000));

        takes::setVolume (session(), 2, level -= 3.0f);
        ASSERT_TRUE (session().hasUnsavedChanges());
        EXPECT_TRUE (mouse.key (*view, juce::KeyPress (juce::KeyPress::spaceKey)));
        mouse.click (*sheet(), sheet()->cardBounds().getCentre().withY (sheet()->cardBounds().getY() + 6));
        pumpMessageLoop (20);
        ASSERT_NE (sheet(), nullptr) << "a click on the card";
        EXPECT_FALSE (session().isPlaying()) << "Space stays with the sheet";

        c.close();
        ASSERT_TRUE (sheetCloses());
        EXPECT_FALSE (session().hasUnsavedChanges());
    }
}

// An effect dropped on the rack goes on that take's chain alone; a sheet opened before the last one
// closed stays.
TEST_F (KaraokeEffectsTest, TheRackWorksOnItsTakeAndOnlyTheAskingSheetCloses)
{
    const auto voiceChain = chainOf (3), originalChain = chainOf (1);
    panel().onEffects (2);
    const auto before = chainOf (2);
    sheet()->getRack().itemDropped ({ "effect:reverb", nullptr, { 20, 20 } });
    EXPECT_EQ (chainOf (2).size(), before.size() + 1);
    EXPECT_EQ (chainOf (3), voiceChain);
    EXPECT_EQ (chainOf (1), originalChain);

    mouse.click (sheet()->getDoneButton());
    panel().onEffects (3);
    pumpMessageLoop (50);
    ASSERT_NE (sheet(), nullptr);
    EXPECT_EQ (sheet()->getTitle(), "Effects on your voice");
}

TEST_F (KaraokeEffectsTest, ATakeIsPlacedWhereItSitsInTheSong)
{
    juce::AudioBuffer<float> source (1, 44100 * 3);

    for (int i = 0; i < source.getNumSamples(); ++i)
        source.setSample (0, i, (float) (i + 1));

    struct Case
    {
        const char* name;
        double start, offset, length;
        int song, firstSounding, count;
        float firstValue;
    };

    const Case cases[] {
        { "at 10 s, 1 s into its file", 10.0, 1.0, 1.5, 44100 * 20, 441000, 66150, 44101.0f },
        { "longer than its file", 2.0, 0.5, 9.0, 44100 * 20, 88200, 44100 * 3 - 22050, 22051.0f },
        { "cut by the song's end", 19.0, 0.0, 3.0, 44100 * 20, 44100 * 19, 44100, 1.0f },
        { "past the vocal's end", 25.0, 0.0, 1.0, 44100 * 20, -1, 0, 0.0f },
        { "offset past the file", 1.0, 4.0, 1.0, 44100 * 20, -1, 0, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto take = KaraokeView::placeTake (source, c.start, c.offset, c.length, c.song);
        ASSERT_EQ (take.getNumSamples(), c.song);
        int first = -1, count = 0;

        for (int i = 0; i < take.getNumSamples(); ++i)
            if (take.getSample (0, i) != 0.0f)
            {
                first = first < 0 ? i : first;
                ++count;
            }

        EXPECT_EQ (first, c.firstSounding);
        EXPECT_EQ (count, c.count);

        if (first >= 0)
            EXPECT_EQ (take.getSample (0, first), c.firstValue);
    }
}

TEST_F (KaraokeEffectsTest, WithoutARecordingOrAVocalStemThereIsNothingToMatch)
{
    auto in = inside();
    const auto firstTake = "Record a take first, then your voice can be matched to the record.";

    panel().onMatch (3);
    EXPECT_EQ (in.notice(), firstTake) << "the voice take holds nothing yet";

    const auto vocals = song.getChildFile ("Audio").findChildFiles (juce::File::findFiles, false, "* (vocals).wav");
    ASSERT_EQ (vocals.size(), 1);
    ASSERT_TRUE (vocals[0].moveFileTo (temp.getChildFile ("away.wav")));
    view->showNotice ({});
    const auto jobs = in.pendingJobs();
    panel().onMatch (2);
    EXPECT_EQ (in.notice(), firstTake) << "no vocal stem";
    EXPECT_EQ (in.pendingJobs(), jobs);

    // The song page's button matches the last take that holds audio; with none it says so.
    ProjectFolder fresh;
    ASSERT_TRUE (songFolder::open (makeSong ("Fresh"), fresh).wasOk());
    view->openSong (fresh.folder);
    mouse.click (in.matchButton());
    EXPECT_EQ (in.notice(), "Record a take first, then it can be made to sound like the record.");
}

// A take recorded from the input, matched to the song's vocal stem: the matched effects and level on
// its track alone, saved, while the button waits.
TEST_F (KaraokeEffectsTest, ARecordedTakeSoundsLikeTheRecord)
{
    recordTake (3 * 48000);
    auto in = inside();
    const int take = 3;
    ASSERT_EQ (takes::list (session())[1].track, take);
    const auto otherChain = chainOf (2);
    const auto levelBefore = volumeOf (take);

    mouse.click (in.matchButton());
    EXPECT_EQ (in.notice(), "Making your voice sound like the record...");
    EXPECT_FALSE (in.matchButton().isEnabled());
    ASSERT_TRUE (jobsDelivered());
    EXPECT_TRUE (in.matchButton().isEnabled());

    const auto effects = session().effectsOf ({ take, {} });
    int matched = 0;

    for (auto* p : effects)
        if (auto* e = dynamic_cast<Effect*> (p); e != nullptr && e->getPresetName() == "Matched")
            ++matched;

    EXPECT_GE (matched, 1);
    EXPECT_NE (volumeOf (take), levelBefore) << "the matched level";
    EXPECT_EQ (chainOf (2), otherChain);
    EXPECT_FALSE (session().hasUnsavedChanges());
    EXPECT_TRUE (in.notice().startsWith ("Your voice now sounds like the record: level, EQ, compression, reverb"));
    EXPECT_EQ (in.notice().contains (" and echo"), matched > 3);
    EXPECT_TRUE (in.notice().endsWith (" matched. Press Play to hear it."));
}

TEST_F (KaraokeEffectsTest, ASilentTakeIsNotMatched)
{
    device().setInputSignal (0, [] (juce::int64) { return 0.0f; });
    ASSERT_TRUE (mouse.key (*view, juce::KeyPress ('r', {}, 'r')));
    device().pumpSamples (2 * 48000);
    pumpMessageLoop (30);
    ASSERT_TRUE (mouse.key (*view, juce::KeyPress ('r', {}, 'r')));
    ASSERT_TRUE (pumpUntil ([this] { return inside().notice().contains ("kept."); }, 20000));

    panel().onMatch (3);
    ASSERT_TRUE (jobsDelivered());
    EXPECT_EQ (inside().notice(), "Couldn't match this take: was anything sung in it?");
    EXPECT_TRUE (session().effectsOf ({ 3, {} }).size() == chainOf (3).size());
}

// A match whose song or take went meanwhile is dropped without a word, and the button comes back.
TEST_F (KaraokeEffectsTest, AMatchForAGoneTakeIsDropped)
{
    recordTake (2 * 48000);
    auto in = inside();
    const auto other = makeSong ("Other", 4.0);

    // Lyrics already kept: the other song opens without a lookup of its own, whose sentence would
    // land before or after the match's and say nothing of it.
    ASSERT_TRUE (other.getChildFile (songFolder::lyricsFileName).replaceWithText ("[00:01.00]La la\n"));

    struct Case { const char* what; std::function<void()> meanwhile; };

    const Case cases[] {
        { "another song opened", [&] { view->openSong (other); } },
        { "the take deleted", [&] { session().deleteTrack (3); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        view->openSong (song);
        ASSERT_EQ (session().folder.folder, song);
        // The opening looks for the song's lyrics and says what it found: that is over first.
        ASSERT_TRUE (jobsDelivered());
        const auto chain = chainOf (2);
        panel().onMatch (3);
        c.meanwhile();
        const auto before = session().edit->state.toXmlString();
        view->showNotice ({});

        ASSERT_TRUE (jobsDelivered());
        ASSERT_FALSE (in.lookingForLyrics());
        EXPECT_EQ (session().edit->state.toXmlString(), before) << "nothing matched on what is there now";
        EXPECT_EQ (in.notice(), "") << "the match says nothing";
        EXPECT_TRUE (in.matchButton().isEnabled());
    }
}
} // namespace qm::test
