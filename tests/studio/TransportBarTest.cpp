/*
 * Runs the transport bar over a real song and checks both directions: clicks, drags and menu
 * choices change the song, and changes made in the song show in the bar. The bar picks up the
 * song's state on its tick, so tests call tickForTesting() before they look at it. Much of what it
 * shows is painted text, which is compared as pixels in a given font and colour. Audio moves on by
 * pumped blocks and taps are timed by the fixture's own clock, so neither depends on real time.
 */
#include "tests/studio/StudioTestKit.h"

#include "audio/TimeTexts.h"
#include "effects/Effect.h"
#include "engine/model/TempoSequence.h"
#include "look/Fonts.h"
#include "studio/TransportBar.h"

namespace qm::test
{

/** The bar, 56 px high, in a window of its own over a real song on the test device. */
class TransportBarTest : public StudioTest
{
protected:
    std::unique_ptr<TransportBar> bar;
    // Hides the base class's member of the same name, so this fixture has to reset it itself.
    // showPanel() would fill the other one.
    std::unique_ptr<HostWindow> host;
    // The time in seconds that the bar reads for each tap.
    double now = 100.0;

    void show (int width = 1300)
    {
        // The window shows the bar by reference, so it goes before the bar is replaced.
        host.reset();
        bar = std::make_unique<TransportBar> (*s);
        bar->tapClock = [this] { return now; };
        host = std::make_unique<HostWindow> (*bar, width, 56);
    }

    void TearDown() override
    {
        // Window, then bar, then the base class, which ends a take still running. The bar works on
        // the song and has to go while the song is there.
        host.reset();
        bar.reset();
        StudioTest::TearDown();
    }

    juce::AudioDeviceManager& devices()     { return engine->getDeviceManager().deviceManager; }
    // The tempo at the very start of the song.
    double tempo()                          { return s->edit->getTempoSequence().getTempoAt (0.0).getBpm(); }
    // A failed assertion here marks the test as failed but returns only from this helper. The test
    // itself goes on.
    void pumpBlocks (int n)                 { ASSERT_TRUE (eng::manualDevice::pump (devices(), n)); }

    /** Whether the cell's value line shows the text in the font and colour, over the well. */
    testing::AssertionResult showsValue (juce::Rectangle<int> cell, const juce::String& text, const juce::Font& font, juce::Colour colour)
    {
        // Leaves out 12 px at each side, 16 at the top for the caption and 5 at the bottom. The
        // tempo cell at 676, 7 with 110 x 42 gives 688, 23 with 86 x 21.
        return showsLine (*bar, { cell.getX() + 12, cell.getY() + 16, cell.getWidth() - 24, cell.getHeight() - 21 },
                          text, font, colour, palette::well);
    }

    static int itemsEnabled (const juce::PopupMenu& menu, bool enabled)
    {
        int n = 0;

        // Section headers are not choices and don't count. The iterator stays on the top level of
        // the menu.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSectionHeader && it.getItem().isEnabled == enabled)
                ++n;

        return n;
    }
};

TEST_F (TransportBarTest, TheLayoutNarrowsInTwoSteps)
{
    struct Row
    {
        int width;
        juce::Rectangle<int> play, tempo, tap, meter, settings;
        int timeWidth, toggleWidth;
    };

    show();
    // Only the number is kept, because the bar it was measured on is replaced in the loop below.
    const auto fullToggle = bar->click.idealWidth();
    // The first step drops the time cell, whose width becomes 0. The second also shrinks the
    // toggles to 34. At all three widths the tap button ends 8 px inside the tempo cell (750 + 28
    // = 778 of 786), and the settings button ends 16 px from the bar's right edge.
    const Row rows[] {
        { 1300, { 273, 11, 34, 34 }, { 676, 7, 110, 42 }, { 750, 26, 28, 16 }, { 1162, 13, 12, 30 }, { 1252, 13, 32, 30 }, 100, fullToggle },
        { 1250, { 233, 11, 34, 34 }, { 508, 7, 110, 42 }, { 582, 26, 28, 16 }, { 1112, 13, 12, 30 }, { 1202, 13, 32, 30 }, 0, fullToggle },
        { 1150, { 213, 11, 34, 34 }, { 488, 7, 110, 42 }, { 562, 26, 28, 16 }, { 1018, 13, 12, 30 }, { 1102, 13, 32, 30 }, 0, 34 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.width);
        show (row.width);
        EXPECT_EQ (bar->play.getBounds(), row.play);
        EXPECT_EQ (bar->getCells().tempo, row.tempo);
        EXPECT_EQ (bar->tap.getBounds(), row.tap);
        EXPECT_EQ (bar->meter.getBounds(), row.meter);
        EXPECT_EQ (bar->settings.getBounds(), row.settings);
        EXPECT_EQ (bar->getCells().time.getWidth(), row.timeWidth);
        EXPECT_EQ (bar->click.getWidth(), row.toggleWidth);
        // Placed from the click button's right edge, so it moves along when that button changes
        // width.
        EXPECT_EQ (bar->hear.getX(), bar->click.getRight() + 8);

        if (row.width != 1250)
            saveScreenshot (*bar, "transport-" + juce::String (row.width) + ".png");
    }
}

TEST_F (TransportBarTest, ButtonsDriveTheSongAndFollowChangesMadeElsewhere)
{
    show();
    const auto centre = bar->play.getLocalBounds().getCentre();
    // Taken while the song is stopped. It serves as the reference for both the playing and the
    // stopped state below.
    const auto playShown = snapshot (bar->play).getPixelAt (centre.x, centre.y);

    mouse.click (bar->play);
    ASSERT_TRUE (s->isPlaying());
    bar->tickForTesting();
    EXPECT_NE (snapshot (bar->play).getPixelAt (centre.x, centre.y), playShown) << "the pause icon has a gap in the middle";

    pumpBlocks (50);
    // The position has to have left 0, or the check that stop returns to the start would prove
    // nothing.
    ASSERT_GT (s->position(), 0.2);
    mouse.click (bar->stop);
    EXPECT_FALSE (s->isPlaying());
    EXPECT_EQ (s->position(), 0.0);
    bar->tickForTesting();
    EXPECT_EQ (snapshot (bar->play).getPixelAt (centre.x, centre.y), playShown);

    struct Row
    {
        const char* name;
        // A reference into the bar on show, so show() must not be called while the table is in
        // use.
        juce::Button& button;
        // Changes the song without touching the bar. Its partner below asks the song, not the
        // button.
        std::function<void (bool)> setElsewhere;
        std::function<bool()> read;
    };

    const Row rows[] {
        { "loop", bar->loop, [this] (bool on) { s->setLooping (on); }, [this] { return s->isLooping(); } },
        { "punch", bar->punch, [this] (bool on) { s->setPunchInOut (on); }, [this] { return s->isPunchInOut(); } },
        { "click", bar->click, [this] (bool on) { s->setMetronome (on); }, [this] { return s->isMetronomeOn(); } },
        { "hear", bar->hear, [this] (bool on) { s->setHearYourself (on); }, [this] { return s->hearYourself; } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Flipping whatever state the song is in makes sure there is a change for the bar to pick
        // up.
        row.setElsewhere (! row.read());
        bar->tickForTesting();
        EXPECT_EQ (row.button.getToggleState(), row.read());

        const auto before = row.read();
        mouse.click (row.button, row.button.getLocalBounds().getCentre().withX (row.button.getWidth() / 4));
        EXPECT_NE (row.read(), before) << "a click switches it";
        bar->tickForTesting();
        EXPECT_EQ (row.button.getToggleState(), row.read());
    }

    bool stored = false;
    bar->onHearYourselfChanged = [&stored] (bool on) { stored = on; };
    // Switched off first, so that the click switches it on and the callback has to deliver true to
    // change the stored value.
    s->setHearYourself (false);
    bar->tickForTesting();
    mouse.click (bar->hear, { 10, 15 });
    EXPECT_TRUE (stored);
}

TEST_F (TransportBarTest, ATakeDisablesTheSettingsAndTheCountInShowsWholeBeatsInTheAccent)
{
    show();
    // One bar, which is four beats here, so the count starts at "4".
    s->setCountIn (1);
    startRecording();
    bar->tickForTesting();

    for (auto* b : std::initializer_list<juce::Button*> { &bar->loop, &bar->punch, &bar->hear })
        EXPECT_FALSE (b->isEnabled());

    EXPECT_TRUE (bar->record.getToggleState());
    const auto cell = bar->getCells().bar;
    // The count-in uses a smaller font and the accent colour. Once the take runs, the same cell
    // shows the position in the larger font and the record colour.
    EXPECT_TRUE (showsValue (cell, "4", monoFont (15.0f, 2), palette::accent));
    // The caption line covers 5 to 16 from the top of the cell and ends where the value line
    // begins.
    EXPECT_TRUE (showsLine (*bar, { cell.getX() + 12, cell.getY() + 5, cell.getWidth() - 24, 11 }, "COUNT-IN", capsFont (8.5f),
                            palette::faint, palette::well));

    // The song's limiter adds latency, so the take paused it.
    const auto time = bar->getCells().time;
    EXPECT_TRUE (showsLine (*bar, { time.getX() + 12, time.getY() + 5, time.getWidth() - 24, 11 }, "1 FX PAUSED", capsFont (8.5f),
                            palette::faint, palette::well));
    // The tooltip depends on where the pointer is, so it is moved over the device area first.
    mouse.move (*bar, bar->getCells().device.getCentre());
    EXPECT_EQ (bar->getTooltip(), "Paused while recording so you hear yourself with no extra delay: "
                                      + s->pausedPluginNames().joinIntoString (", ") + ". They come back when you stop.");
    ASSERT_EQ (s->pausedPluginNames().size(), 1);

    // The take's own start. During the count-in the song's position is still before it.
    const auto start = s->edit->getTransport().getTimeWhenStarted();
    // Counts 100 blocks to a second and adds 30 to get clearly past the start. With 2 s still to
    // go, which is a whole bar at 120 bpm, that makes 230 blocks.
    pumpBlocks (juce::roundToInt ((start - s->position()) * 100.0) + 30);
    ASSERT_GT (s->position(), start);
    bar->tickForTesting();
    EXPECT_TRUE (showsValue (cell, barBeatTickText (s->position(), 120.0, 4), monoFont (19.0f, 2), palette::record));

    // The menus grey what a take refuses.
    EXPECT_EQ (itemsEnabled (bar->clickMenu(), true), 3) << "only the click volumes";
    EXPECT_EQ (itemsEnabled (bar->timeSignatureMenu(), true), 0);
    stopRecording();
    bar->tickForTesting();
    EXPECT_TRUE (bar->loop.isEnabled());
    // Nothing is greyed any more: the count-in choices are back as well.
    EXPECT_EQ (itemsEnabled (bar->clickMenu(), false), 0);
}

TEST_F (TransportBarTest, TapsSetTheTempoFromTheLastFive)
{
    show();
    // The clock is set before the click, because the bar reads it while handling the tap.
    const auto tapAt = [this] (double t) { now = t; mouse.click (bar->tap); };

    tapAt (100.0);
    tapAt (100.5);
    EXPECT_DOUBLE_EQ (tempo(), 120.0) << "two taps set nothing";
    // Taps 0.5 s apart mean 120 bpm, which the song already has. Moving it to 90 makes the effect
    // of the third tap visible.
    ASSERT_TRUE (s->setTempo (90.0));
    tapAt (101.0);
    EXPECT_NEAR (tempo(), 120.0, 1.0e-9);
    EXPECT_EQ (undoNames (*s)[0], "Tempo");

    // This comes 2.5 s after the last tap. Averaged in with the others it would have changed the
    // tempo.
    tapAt (103.5);
    EXPECT_NEAR (tempo(), 120.0, 1.0e-9) << "a pause starts a new series";

    // Six taps 0.4 s apart after two 1 s apart: only the last five count.
    for (auto t : { 104.5, 105.5, 105.9, 106.3, 106.7, 107.1 })
        tapAt (t);

    // The last five taps run from 105.5 to 107.1: 1.6 s over four gaps is 0.4 s, or 150 bpm. All
    // seven since the pause would give 3.6 s over six gaps, or 100 bpm.
    EXPECT_NEAR (tempo(), 150.0, 1.0e-9);
}

TEST_F (TransportBarTest, ATempoDragIsOneStepAndTheEntryTakesOnlyNumbers)
{
    show();
    const auto tempoCell = bar->getCells().tempo;
    // 30 px into the cell, well left of the tap button, which starts 74 px in.
    const auto grab = tempoCell.getCentre().withX (tempoCell.getX() + 30);

    // Ten pixels up add 5 bpm, or 0.5 with shift held: half a bpm a pixel, and a tenth of that for
    // fine setting.
    for (auto [mods, expected] : { std::pair { juce::ModifierKeys(), 125.0 }, { juce::ModifierKeys::shiftModifier, 120.5 } })
    {
        ASSERT_TRUE (s->setTempo (120.0));
        // Setting the tempo may leave a step of its own. Clearing it means the list below holds
        // the drag's step alone.
        clearUndo();
        mouse.move (*bar, grab);
        mouse.down (*bar, grab, mods);

        // Ten separate moves, each able to change the tempo. They have to end up as one undo step.
        for (int dy = 1; dy <= 10; ++dy)
            mouse.drag (*bar, grab.translated (0, -dy), mods);

        mouse.up (*bar, grab.translated (0, -10), mods);
        EXPECT_DOUBLE_EQ (tempo(), expected);
        EXPECT_EQ (undoNames (*s), juce::StringArray ({ "Tempo" }));
        EXPECT_FALSE (s->isGestureOpen());
    }

    ASSERT_TRUE (s->setTempo (120.0));

    // Text that isn't a number and zero leave the tempo alone, and 400 is held to the upper limit
    // of 300. Each row starts from the tempo the one before left, so the last begins at 300.
    for (auto [typed, expected] : { std::pair { "abc", 120.0 }, { "0", 120.0 }, { "400", 300.0 }, { "96.5", 96.5 } })
    {
        SCOPED_TRACE (typed);
        mouse.doubleClick (*bar, grab);
        auto* entry = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (entry, nullptr);
        // The box opens with the present tempo in two decimals, such as "120.00".
        EXPECT_EQ (entry->getTextEditorContents ("bpm"), juce::String (tempo(), 2));
        entry->getTextEditor ("bpm")->setText (typed);
        // Result 1 accepts the entry. The pointer must not be used after this, as the box is on
        // its way out.
        entry->exitModalState (1);
        ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
        // The result may be handled after the box has closed, so the loop runs a little longer
        // before the tempo is read.
        pumpMessageLoop (10);
        EXPECT_DOUBLE_EQ (tempo(), expected);
    }
}

TEST_F (TransportBarTest, TheMenusStoreWhatTheyNameAndTheBadgeLaysTheBarOut)
{
    show();
    s->setCountIn (1);
    bar->tickForTesting();
    // The width with "1 bar" in the button, the narrower of the two compared below.
    const auto wideBadge = bar->click.getWidth();

    // In these texts "#" marks a section header and "*" the ticked choice.
    EXPECT_EQ (menuTexts (bar->clickMenu()), juce::StringArray ({ "# Count-in before recording", "  None", "  1 beat", "  2 beats",
                                                                  "* 1 bar", "  2 bars", "# Click volume", "  Quiet", "  Medium", "  Loud" }));
    choose (bar->clickMenu(), "1 beat");
    // The stored numbers don't follow the length of the count-in: "1 beat" is 4, "2 beats" is 3
    // and "1 bar" is 1.
    EXPECT_EQ (s->countIn(), 4);
    choose (bar->clickMenu(), "2 beats");
    EXPECT_EQ (s->countIn(), 3);
    choose (bar->clickMenu(), "Quiet");
    EXPECT_NEAR (s->clickVolume(), 0.3f, 1.0e-6f);

    bar->tickForTesting();
    // The longer text makes the button wider on the next tick, and the button to its right has to
    // move with it.
    EXPECT_EQ (bar->click.getWidth(), bar->click.idealWidth());
    EXPECT_NE (bar->click.getWidth(), wideBadge) << "\"2 beats\" is wider than \"1 bar\"";
    EXPECT_EQ (bar->hear.getX(), bar->click.getRight() + 8);

    choose (bar->timeSignatureMenu(), "6/8");
    const auto& sig = s->edit->getTempoSequence().getTimeSigAt (0.0);
    EXPECT_EQ (sig.getNumerator(), 6);
    EXPECT_EQ (sig.getDenominator(), 8);
    // The menu is built anew for each call, so the tick shows the signature just stored.
    EXPECT_TRUE (menuTexts (bar->timeSignatureMenu()).contains ("* 6/8"));
}

TEST_F (TransportBarTest, TheDeviceAreaNamesTheDeviceItsRateAndBluetooth)
{
    show();
    bar->tickForTesting();
    EXPECT_EQ (bar->getTooltip().upToFirstOccurrenceOf ("   ", false, false), "Manual Device");

    struct Row
    {
        const char* name;
        double rate;
        juce::String subtitle;
        juce::Colour dot;
    };

    // The third row differs from the second in its name alone, so the name is what turns the dot
    // to the warning colour. A rate of 0 stands for no device: nothing is opened, and the subtitle
    // and dot change accordingly. A whole number of kHz is shown without a decimal.
    const Row rows[] {
        { "Manual Device", 44100.0, juce::String::fromUTF8 ("44.1 kHz \xc2\xb7 24-bit"), palette::ok },
        { "Manual Device", 48000.0, juce::String::fromUTF8 ("48 kHz \xc2\xb7 24-bit"), palette::ok },
        { "AirPods Pro", 48000.0, juce::String::fromUTF8 ("48 kHz \xc2\xb7 24-bit"), palette::meterHot },
        { "", 0.0, "Quillmere", palette::record },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Each row starts without a device. The last one simply stays that way.
        devices().closeAudioDevice();

        if (row.rate > 0.0)
        {
            eng::ManualDeviceLayout layout;
            layout.name = row.name;
            ASSERT_EQ (eng::manualDevice::open (devices(), layout, row.rate), "");
        }

        bar->tickForTesting();
        const auto nameArea = bar->getCells().name;
        EXPECT_TRUE (showsLine (*bar, { nameArea.getX() + 38, 30, nameArea.getWidth() - 38, 25 }, row.subtitle, uiFont (11.0f, 0),
                                palette::faint, palette::panel, juce::Justification::topLeft));
        EXPECT_GT (countPixels (snapshot (*bar), bar->getCells().device, row.dot, 8), 12) << "the dot";

        if (row.dot == palette::meterHot)
            EXPECT_TRUE (bar->getTooltip().contains ("Bluetooth headphones add 150-250 ms"));

        if (row.rate == 0.0)
            EXPECT_EQ (bar->getTooltip(), "No audio device. Click to choose one in the audio settings.");
    }
}

TEST_F (TransportBarTest, LoudnessShowsADashUntilMeasuredAndTurnsHotAboveMinusNine)
{
    // A steady tone at high level, so that its loudness can pass the limit of -9.
    const auto loud = temp.getChildFile ("loud.wav");
    ASSERT_TRUE (qm::test::writeWav (loud, tone (1000.0, 0.9f, 6.0), 48000.0, 24));
    s->beginEdit ("Add track");
    s->addTrack ("Loud", false);
    ASSERT_NE (s->importAudio (0, loud, 0.0), nullptr);
    show();

    // Only the upper part of the cell, down to y = 32, where the reading stands.
    const auto area = bar->getCells().loudness.withBottom (32);
    const auto showsReading = [&] (const juce::String& text, juce::Colour colour)
    {
        return showsLine (*bar, area, text, monoFont (16.0f, 2), colour, palette::panel, juce::Justification::centredBottom);
    };

    bar->tickForTesting();
    EXPECT_TRUE (showsReading (juce::String::fromUTF8 ("\xe2\x80\x93"), palette::text)) << "not measured yet";

    s->togglePlay();
    ASSERT_TRUE (s->isPlaying());

    // The clip plays from what its reader's thread has read, silence until then: on a loaded machine
    // that thread may lag blocks pumped at once, so blocks go one at a time until the tone is heard.
    double reading = -std::numeric_limits<double>::infinity();
    // The bar ticks before the reading is stored and no block follows the last one, so the bar's
    // text and the stored number belong to the same moment. Starting from minus infinity keeps the
    // limit unmet until something has been measured.
    ASSERT_TRUE (pumpUntil ([&]
    {
        pumpBlocks (1);
        bar->tickForTesting();
        reading = s->loudness().shortTermLufs;
        return reading > -9.0;
    }, 30000)) << reading;
    // Shown with one decimal, so -8.74 would read "-8.7".
    EXPECT_TRUE (showsReading (juce::String (reading, 1), palette::meterHot));
    EXPECT_TRUE (bar->getTooltip().isNotEmpty());
}

} // namespace qm::test
