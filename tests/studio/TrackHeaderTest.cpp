/*
 * Checks one track header against a real song: where its controls sit, which of them show, and
 * what clicks do to the song, the selection and the callbacks. Tests often change the song
 * directly and then call refresh(), which brings the header up to date without waiting. Clicks
 * take the other way, through the window's peer to the control and on to the song. The input light
 * is driven by a signal fed to the manual device and by a clock the test sets.
 */
#include "tests/studio/StudioTestKit.h"

#include "drums/DrumSynth.h"
#include "engine/model/AudioTrack.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/testing/ManualDevicePump.h"
#include "look/Fonts.h"
#include "drums/panels/DrumTrackFunctions.h"
#include "song/Selection.h"
#include "studio/TrackHeader.h"

namespace qm::test
{

/** One header at its 240 x 84 in a window of its own. */
class TrackHeaderTest : public StudioTest
{
protected:
    // Declared before the header, which works on this same object, so that it is destroyed after
    // it.
    Selection selection;
    std::unique_ptr<TrackHeader> header;

    // Each call builds a new header, so references to the controls of the one before are no longer
    // valid.
    void show (int track = 0)   { showPanel (header, 240, 84, *s, selection, track); }

    juce::AudioDeviceManager& audioDevices()    { return engine->getDeviceManager().deviceManager; }
    eng::ManualAudioIODevice& device()          { return *eng::manualDevice::current (audioDevices()); }
};

TEST_F (TrackHeaderTest, ControlsSitAtTheirPlaces)
{
    addTracks ({ "Vocal" });
    s->setInput (0, "Input 1");
    s->track (0)->setColour (trackColour (2));
    show();

    // The top row is laid from the right edge at 228, which is 240 less a margin of 12. Delete
    // takes 210 to 228, mute 182 to 204, solo 155 to 177 and arm 128 to 150. The name gets what is
    // left, 12 to 119.
    const std::pair<juce::Component*, juce::Rectangle<int>> places[] {
        { &header->deleteButton, { 210, 12, 18, 18 } }, { &header->mute, { 182, 10, 22, 22 } },
        { &header->solo, { 155, 10, 22, 22 } },         { &header->arm, { 128, 10, 22, 22 } },
        { &header->name, { 12, 10, 107, 22 } },         { &header->meter, { 16, 70, 212, 3 } },
    };

    for (const auto& [component, bounds] : places)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName();

    // The second row from the left: chooser, light, gap; the volume text at the right with the tuner next to it.
    const auto chooserWidth = juce::jlimit (60, 118, uiFont (11.0f, 1).getStringWidth ("Input 1") + 26);
    // The chooser is as wide as its text plus 26, held between 60 and 118. A text 50 px wide would
    // give 76, and the light would then start at 92.
    EXPECT_EQ (header->inputChooser.getBounds(), juce::Rectangle<int> (16, 42, chooserWidth, 22));
    EXPECT_EQ (header->inputLight.getBounds(), juce::Rectangle<int> (16 + chooserWidth, 42, 14, 22));
    EXPECT_EQ (header->getVolumeTextArea(), juce::Rectangle<int> (228 - 56, 42, 56, 22));
    // The volume text starts at 172 and the tuner covers 150 to 172, so the two touch.
    EXPECT_EQ (header->tunerButton.getBounds(), juce::Rectangle<int> (228 - 56 - 22, 42, 22, 22));
    EXPECT_EQ (header->getVolumeText(), "0.0 dB");

    selection.selectTrack (0);
    header->repaint();
    saveScreenshot (*header, "track-header.png");
    const auto image = snapshot (*header);
    // Both points are clear of the controls: x = 1 is left of them all, and y = 36 lies between
    // the first row, which ends at 32, and the second, which starts at 42.
    EXPECT_TRUE (pixelIs (image, 1, 40, s->track (0)->getColour()));
    EXPECT_TRUE (pixelIs (image, 100, 36, palette::raised));
}

// Whatever the input's name, no control of the second row covers another: the chooser gives way.
TEST_F (TrackHeaderTest, NoControlOfTheSecondRowCoversAnotherAtAnyInputNameLength)
{
    addTracks ({ "Vocal" });
    s->setInput (0, "Input 1");
    // An effect makes the FX button show, so all five areas compete for the row at once.
    s->addEffect ({ 0 }, "eq", -1);
    show();
    ASSERT_TRUE (header->fxButton.isVisible() && header->tunerButton.isVisible());

    for (const auto* name : { "In", "Input 1", "Scarlett 2i2 USB Input 1", "A very long name of an audio interface's first input" })
    {
        SCOPED_TRACE (name);
        header->inputChooser.setText (name, juce::dontSendNotification);
        // The header keeps its size when the text changes, so the layout is run by hand.
        header->resized();

        const juce::Rectangle<int> areas[] { header->inputChooser.getBounds(), header->inputLight.getBounds(),
                                             header->fxButton.getBounds(), header->tunerButton.getBounds(),
                                             header->getVolumeTextArea() };

        for (size_t i = 0; i < std::size (areas); ++i)
        {
            EXPECT_TRUE (juce::Rectangle<int> (16, 42, 212, 22).contains (areas[i])) << i;

            // Starting at i + 1 compares each pair once, ten pairs for five areas.
            for (size_t j = i + 1; j < std::size (areas); ++j)
                EXPECT_FALSE (areas[i].intersects (areas[j])) << i << " and " << j;
        }

        // The row is 212 wide. Volume text, tuner and light take 56 + 22 + 14 = 92, which leaves
        // 120 for the chooser and the FX button. However long the name, the chooser keeps at least
        // 60 of that.
        EXPECT_GE (header->inputChooser.getWidth(), 60);
        EXPECT_EQ (header->getVolumeTextArea().getX() - header->tunerButton.getRight(), 0);
    }
}

TEST_F (TrackHeaderTest, RefreshShowsWhatTheTrackIs)
{
    addTracks ({ "Vocal", "Guitar" });
    s->addDrumTrack ("Drums");
    s->setInput (0, "Input 1");
    s->setInput (1, "Input 2");
    s->addEffect ({ 1 }, "eq", -1);
    s->addEffect ({ 1 }, "delay", -1);

    struct Expected
    {
        int track;
        bool arm, chooser, kit, tuner, light, fx;
        juce::String chooserText;
    };

    // The vocal has an input and no effects, the guitar has two effects, and the drum track has a
    // kit in place of everything tied to an input. Its hidden chooser still holds "No input".
    const Expected table[] {
        { 0, true, true, false, true, true, false, "Input 1" },
        { 1, true, true, false, true, true, true, "Input 2" },
        { 2, false, false, true, false, false, false, "No input" },
    };

    for (const auto& row : table)
    {
        show (row.track);
        SCOPED_TRACE (row.track);
        EXPECT_EQ (header->arm.isVisible(), row.arm);
        EXPECT_EQ (header->inputChooser.isVisible(), row.chooser);
        EXPECT_EQ (header->kitButton.isVisible(), row.kit);
        EXPECT_EQ (header->tunerButton.isVisible(), row.tuner);
        EXPECT_EQ (header->inputLight.isVisible(), row.light);
        EXPECT_EQ (header->fxButton.isVisible(), row.fx);
        EXPECT_EQ (header->inputChooser.getText(), row.chooserText);
    }

    // The header on show is still the drum track's, from the last row of the table.
    EXPECT_EQ (header->kitButton.getButtonText(), drums::kitDisplayName ("classic"));
    show (1);
    EXPECT_EQ (header->fxButton.getButtonText(), "FX 2");
    EXPECT_EQ (header->getVolumeTextArea().getX() - header->tunerButton.getRight(), 0);

    // Input 2 turned off in the device setup: the track still names it, the header says "No input".
    auto setup = audioDevices().getAudioDeviceSetup();
    // With the default channels in use the device manager would ignore the channel bits set here.
    setup.useDefaultInputChannels = false;
    // Bits count from 0, so bit 1 is "Input 2".
    setup.inputChannels.setBit (1, false);
    ASSERT_EQ (audioDevices().setAudioDeviceSetup (setup, true), "");
    // The song's list of inputs may follow the device with a delay, so the refresh waits until the
    // name has gone.
    ASSERT_TRUE (pumpUntil ([this] { return ! s->inputNames().contains ("Input 2"); }));
    header->refresh();
    EXPECT_EQ (header->inputChooser.getSelectedId(), 1);
    EXPECT_EQ (header->inputChooser.getText(), "No input");
}

TEST_F (TrackHeaderTest, WhileRecordingArmTheChooserAndDeleteCannotBeUsed)
{
    addTracks ({ "Guitar" });
    show();
    // The pointer stays over the header for the rest of the test, so the delete button goes and
    // comes back because of the take alone.
    mouse.move (*header, { 60, 60 });
    EXPECT_TRUE (header->deleteButton.isVisible());

    startRecording();
    header->refresh();
    EXPECT_FALSE (header->arm.isEnabled());
    EXPECT_FALSE (header->inputChooser.isEnabled());
    EXPECT_FALSE (header->deleteButton.isEnabled());
    EXPECT_FALSE (header->deleteButton.isVisible());

    stopRecording();
    header->refresh();
    EXPECT_TRUE (header->arm.isEnabled());
    EXPECT_TRUE (header->deleteButton.isVisible());
}

TEST_F (TrackHeaderTest, ArmWithoutAnInputAsksForOneAndWithOneArms)
{
    addTracks ({ "Guitar" });
    show();
    juce::Array<int> asked;
    header->onNeedInput = [&asked] (int t) { asked.add (t); };

    mouse.click (header->arm);
    EXPECT_EQ (asked, juce::Array<int> { 0 });
    EXPECT_FALSE (s->isArmed (0));

    s->setInput (0, "Input 1");
    header->refresh();
    mouse.click (header->arm);
    EXPECT_TRUE (s->isArmed (0));
    EXPECT_TRUE (header->arm.getToggleState());
    // Still one: the second click armed the track without asking again.
    EXPECT_EQ (asked.size(), 1);
}

TEST_F (TrackHeaderTest, MuteAndSoloAreStepsOfTheirOwn)
{
    addTracks ({ "Guitar" });
    show();
    // The rename puts a step beneath the two clicks. If the mute were merged into it, undoing the
    // mute would take the name back too.
    s->renameTrack (0, "Lead");
    mouse.click (header->mute);
    mouse.click (header->solo);
    ASSERT_TRUE (s->track (0)->isMuted());
    ASSERT_TRUE (header->solo.getToggleState());
    // The newest step comes first. Mute and solo leave steps without a name.
    EXPECT_EQ (undoNames (*s), juce::StringArray ({ "", "", "Rename track" }));

    s->undo();
    s->undo();
    header->refresh();
    EXPECT_FALSE (s->track (0)->isMuted());
    EXPECT_FALSE (header->solo.getToggleState());
    EXPECT_EQ (s->track (0)->getName(), "Lead") << "undoing the mute leaves the rename";
}

TEST_F (TrackHeaderTest, VolumeTextAndTheInputLightsRedHold)
{
    addTracks ({ "Guitar" });
    s->setInput (0, "Input 1");
    show();

    // -0.04 rounds to zero and must not read "-0.0", and -60 has a text of its own in place of a
    // number.
    for (const auto& [db, text] : { std::pair { -0.04f, "0.0 dB" }, { -60.0f, "-\xe2\x88\x9e dB" }, { -6.5f, "-6.5 dB" }, { 2.5f, "2.5 dB" } })
    {
        s->track (0)->getVolumePlugin()->setVolumeDb (db);
        header->refresh();
        EXPECT_EQ (header->getVolumeText(), juce::String::fromUTF8 (text)) << db;
    }

    double now = 1000.0;
    header->lightClock = [&now] { return now; };
    float level = 0.99f;
    // The signal reads the variable at each sample, so assigning to it later changes the input.
    device().setInputSignal (0, [&level] (juce::int64) { return level; });
    device().pump (2);
    header->updateInputLight();
    EXPECT_EQ (header->inputLight.levelClass, 3);

    level = 0.1f;
    for (const auto& [later, expected] : { std::pair { 2999.0, 3 }, { 3001.0, 1 } })
    {
        // Counted from the red at 1000, not from the row before. At 3999 the light is still red
        // although the input is quiet, and at 4001 it shows the quiet level.
        now = 1000.0 + later;
        device().pump (2);
        header->updateInputLight();
        EXPECT_EQ (header->inputLight.levelClass, expected) << later;
    }
}

TEST_F (TrackHeaderTest, PressesSelectAndARightClickAsksForTheMenu)
{
    addTracks ({ "Guitar", "Bass" });
    show (1);
    juce::Array<int> menus;
    header->onMenu = [&menus] (int t) { menus.add (t); };

    // This point is below the meter, which ends at y = 73, so the press lands on the header
    // itself.
    mouse.click (*header, { 20, 78 });
    EXPECT_EQ (selection.track, 1);
    // Cleared so that the next check can't pass on the selection made by the first click.
    selection.clear();
    mouse.click (header->name, { 30, 10 });
    EXPECT_EQ (selection.track, 1) << "a press on the name selects too";

    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    mouse.move (header->name, { 30, 10 });
    mouse.down (header->name, { 30, 10 }, right);
    mouse.up (header->name, { 30, 10 });
    // One entry: the press and its release together ask for the menu once.
    EXPECT_EQ (menus, juce::Array<int> { 1 });
}

} // namespace qm::test
