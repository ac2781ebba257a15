/*
 * Drives the effect panel with mouse events and compares the control on screen, the parameter in
 * the effect and the session's undo list. A test starts with show(), which adds the effect when
 * there is none yet and builds a new panel and window each time. Input travels from the mouse
 * through a knob or box to the parameter; the way back is follow(), which tick() calls on the
 * knobs so that a test need not wait for the panel's timer. After an undo or a preset, a control
 * is therefore read after tick() or once that timer has run.
 */
#include "tests/studio/StudioTestKit.h"

#include "effects/Effect.h"
#include "look/Fonts.h"
#include "studio/EffectPanel.h"

namespace qm::test
{

/** One built-in effect on a song track and its panel in a window of its own. */
class EffectPanelTest : public StudioTest
{
protected:
    Effect* effect = nullptr;
    std::unique_ptr<EffectPanel> panel;
    std::unique_ptr<HostWindow> host;

    // The id matters only while effect is null. Later calls keep the effect and remake the panel
    // around it, which shows what a new panel reads back.
    void show (const juce::String& effectId, int width = 640, int height = 140)
    {
        if (effect == nullptr)
        {
            addTracks ({ "Vocal" });
            effect = dynamic_cast<Effect*> (s->addEffect ({ 0, {} }, effectId, -1));
            ASSERT_NE (effect, nullptr);
            clearUndo();
        }

        // The window refers to the panel, so it goes before the panel is replaced. TearDown()
        // keeps the same order.
        host.reset();
        panel = std::make_unique<EffectPanel> (*s, *effect);
        host = std::make_unique<HostWindow> (*panel, width, height);
    }

    void TearDown() override
    {
        host.reset();
        panel.reset();
        StudioTest::TearDown();
    }

    // Throws for an unknown id because a reference can't be null; GoogleTest reports the exception
    // as a failure. The reference is good until the next show().
    ParamKnob& knob (const juce::String& id)
    {
        for (int i = 0; i < panel->getNumKnobs(); ++i)
            if (panel->getKnob (i)->getSpec().id == id)
                return *panel->getKnob (i);

        throw std::runtime_error ("no knob " + id.toStdString());
    }

    float value (const juce::String& id)     { return effect->getAutomatableParameterByID (id)->getCurrentValue(); }

    void tick()
    {
        for (int i = 0; i < panel->getNumKnobs(); ++i)
            panel->getKnob (i)->follow();
    }

    /** A drag on the knob from its centre, dy pixels up. */
    void dragUp (ParamKnob& k, int dy, juce::ModifierKeys mods = {})
    {
        auto& slider = k.getKnob();
        const auto centre = slider.getLocalBounds().getCentre();
        mouse.move (slider, centre, mods);
        mouse.down (slider, centre, mods);

        // Multiplying before dividing makes the last move land exactly on the release point: for
        // dy = 40 the moves are 10, 20, 30 and 40 px up.
        for (int step = 1; step <= 4; ++step)
            mouse.drag (slider, centre.translated (0, -dy * step / 4), mods);

        mouse.up (slider, centre.translated (0, -dy), mods);
    }
};

TEST_F (EffectPanelTest, KnobsAndBoxesSitInOneScrollingRow)
{
    show ("delay");
    ASSERT_EQ (panel->getNumKnobs(), 7);
    EXPECT_EQ (panel->getPresetBox().getBounds(), juce::Rectangle<int> (460, 1, 180, 24));
    EXPECT_EQ (panel->getViewport().getBounds(), juce::Rectangle<int> (0, 30, 640, 110));

    // Sync and Ping-pong are boxes, the rest knobs.
    const juce::Rectangle<int> expected[] { { 0, 0, 112, 86 }, { 120, 0, 64, 86 }, { 192, 0, 64, 86 }, { 264, 0, 64, 86 },
                                            { 336, 0, 64, 86 }, { 408, 0, 112, 86 }, { 528, 0, 64, 86 } };

    // A knob cell is 64 px wide and a box cell 112, with 8 px between: 0 + 112 + 8 = 120, then 120
    // + 64 + 8 = 192. The last ends at 528 + 64 = 592, inside the 640 px window, so no scroll bar
    // shows.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (panel->getKnob (i)->getBounds(), expected[i]) << i;

    EXPECT_EQ (knob ("sync").getChoiceBox().getBounds(), juce::Rectangle<int> (1, 39, 110, 24));
    EXPECT_EQ (knob ("time").getKnob().getBounds(), juce::Rectangle<int> (8, 19, 48, 48));
    EXPECT_FALSE (panel->getViewport().getHorizontalScrollBar().isVisible());
    EXPECT_TRUE (showsLine (*panel, { 2, 0, 300, 26 }, "Delay / Echo", uiFont (13.0f, 2), palette::text))
        << "the name in the header";

    // A low panel makes the knobs lower; fourteen EQ knobs overflow and scroll sideways.
    show ("delay", 640, 80);
    // The header takes 30 px, so 80 - 30 = 50 remain, less than the 86 px a cell has in the taller
    // panel.
    EXPECT_EQ (panel->getKnob (1)->getHeight(), 50);

    // The EQ is put in effect before show() runs, which then skips its first-time branch and adds
    // no second track.
    effect = nullptr;
    s->removeEffect (s->effectsOf ({ 0, {} })[0]);
    effect = dynamic_cast<Effect*> (s->addEffect ({ 0, {} }, "eq", -1));
    show ("eq", 640, 140);
    ASSERT_EQ (panel->getNumKnobs(), 14);
    EXPECT_TRUE (panel->getViewport().getHorizontalScrollBar().isVisible());
    // Cells are 72 px apart, so the last starts at 936 and ends at 1000, well past 640.
    EXPECT_EQ (panel->getKnob (13)->getX(), 13 * 72);
    EXPECT_EQ (panel->getKnob (13)->getY(), 0) << "the row never wraps";
    EXPECT_FALSE (panel->getViewport().getVerticalScrollBar().isVisible());
}

TEST_F (EffectPanelTest, AKnobDragIsOneNamedStepAndTheKnobFollowsUndo)
{
    show ("reverb");
    auto& size = knob ("size");
    ASSERT_FLOAT_EQ (value ("size"), 50.0f);

    dragUp (size, 40);
    const auto dragged = value ("size");
    EXPECT_GT (dragged, 55.0f);
    EXPECT_EQ (undoNames (*s), juce::StringArray ({ "Change Size" }));
    EXPECT_FALSE (s->isGestureOpen());
    EXPECT_DOUBLE_EQ (size.getKnob().getValue(), dragged);

    // A double-click returns the parameter's default, as a step of its own.
    mouse.doubleClick (size.getKnob(), size.getKnob().getLocalBounds().getCentre());
    EXPECT_FLOAT_EQ (value ("size"), 50.0f);
    EXPECT_EQ (undoNames (*s), juce::StringArray ({ "Change Size", "Change Size" }));

    // So is a wheel step.
    mouse.wheel (size.getKnob(), size.getKnob().getLocalBounds().getCentre(), 0.25f);
    const auto wheeled = value ("size");
    EXPECT_GT (wheeled, 50.0f);
    EXPECT_EQ (undoNames (*s), juce::StringArray ({ "Change Size", "Change Size", "Change Size" }));

    // The values so far ran 50, dragged, 50 (double-click), wheeled. Three undos walk back through
    // the first three in reverse.
    for (auto expected : { 50.0f, dragged, 50.0f })
    {
        s->undo();
        tick();
        EXPECT_FLOAT_EQ (value ("size"), expected);
        EXPECT_NEAR (size.getKnob().getValue(), expected, 1.0e-6) << "the knob follows the undo";
    }

    // Left alone, the knobs follow on the panel's own timer.
    s->redo();
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (size.getKnob().getValue() - dragged) < 1.0e-6; }, 2000));
    // Back to 50 in both the parameter and the knob, so the Ctrl drag starts where the first drag
    // did and the two results can be compared.
    s->undo();
    tick();

    // Ctrl drags by speed: the same path moves the knob another distance.
    dragUp (size, 40, juce::ModifierKeys::ctrlModifier);
    EXPECT_NE (value ("size"), dragged);
    EXPECT_NE (value ("size"), 50.0f);
    EXPECT_EQ (undoNames (*s), juce::StringArray ({ "Change Size" }));
}

TEST_F (EffectPanelTest, APanelRemadeMidDragLeavesNoGestureOpen)
{
    show ("reverb");
    auto& slider = knob ("size").getKnob();
    const auto centre = slider.getLocalBounds().getCentre();
    mouse.move (slider, centre);
    mouse.down (slider, centre);
    mouse.drag (slider, centre.translated (0, -30));
    ASSERT_TRUE (s->isGestureOpen());

    // Destroys the knob while the button is down. slider refers to that knob and must not be used
    // after this, so the release goes to the new panel.
    show ("reverb");
    EXPECT_FALSE (s->isGestureOpen());
    mouse.up (*panel, { 20, 60 });
    ASSERT_TRUE (s->canUndo());
    s->undo();
    EXPECT_FLOAT_EQ (value ("size"), 50.0f);
}

TEST_F (EffectPanelTest, APresetSetsTheKnobsAndTheBoxKeepsItsName)
{
    show ("reverb");
    auto& box = panel->getPresetBox();
    // The title item has id 1, as JUCE keeps 0 for no selection; the six presets follow from id 2.
    ASSERT_EQ (box.getNumItems(), 7);
    EXPECT_EQ (box.getItemText (0), "Presets");
    EXPECT_EQ (box.getSelectedId(), 1);

    box.setSelectedId (5, juce::sendNotificationSync);     // "Hall"
    EXPECT_EQ (undoNames (*s), juce::StringArray ({ "Preset" }));
    tick();
    EXPECT_NEAR (knob ("size").getKnob().getValue(), 85.0, 1.0e-4);
    EXPECT_NEAR (knob ("decay").getKnob().getValue(), 3.5, 1.0e-4);

    show ("reverb");
    EXPECT_EQ (panel->getPresetBox().getText(), "Hall");

    // Back to "Presets" changes nothing.
    panel->getPresetBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (undoNames (*s).size(), 1);
}

TEST_F (EffectPanelTest, AChoiceWritesItsIndexAsOneStep)
{
    show ("delay");
    auto& pingPong = knob ("pingpong");
    ASSERT_TRUE (pingPong.isChoice());
    EXPECT_EQ (pingPong.getChoiceBox().getNumItems(), 2);
    EXPECT_EQ (pingPong.getChoiceBox().getText(), "Off");

    // Item ids are one above the choice's index, so id 2 writes 1.0.
    pingPong.getChoiceBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (value ("pingpong"), 1.0f);
    EXPECT_EQ (undoNames (*s), juce::StringArray ({ "Change Ping-pong" }));

    s->undo();
    tick();
    EXPECT_EQ (pingPong.getChoiceBox().getText(), "Off");
}

TEST_F (EffectPanelTest, ASpecWithoutItsParameterShowsItsNameAndWritesNothing)
{
    show ("reverb");
    ParamSpec ghost;
    ghost.id = "nosuch";
    ghost.name = "Ghost";
    ghost.max = 10.0f;
    ParamKnob k (*s, *effect, ghost);
    k.setBounds (0, 0, 64, 86);
    host->addAndMakeVisible (k);
    EXPECT_EQ (k.getParameter(), nullptr);

    const auto stateBefore = stateXml (*s);
    dragUp (k, 40);
    EXPECT_EQ (stateXml (*s), stateBefore);
    EXPECT_TRUE (showsLine (k, { 0, 0, 64, 16 }, "Ghost", uiFont (10.5f, 1), palette::dim, {}, juce::Justification::centred));
    const auto image = snapshot (k);
    EXPECT_EQ (countPixels (image, { 0, 70, 64, 16 }, palette::text, 60), 0) << "no value text";
    // k is a local and dies before the fixture's window, so it leaves the window first.
    host->removeChildComponent (&k);
}

TEST_F (EffectPanelTest, WhileRecordingKnobsAndBoxesWriteNothingAndSpringBack)
{
    show ("delay");
    startRecording();

    dragUp (knob ("feedback"), 40);
    knob ("pingpong").getChoiceBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (value ("feedback"), 30.0f);
    EXPECT_FLOAT_EQ (value ("pingpong"), 0.0f);

    // The refused edits may have moved the controls themselves; follow() sets them back from the
    // unchanged parameters.
    tick();
    EXPECT_NEAR (knob ("feedback").getKnob().getValue(), 30.0, 1.0e-6);
    EXPECT_EQ (knob ("pingpong").getChoiceBox().getText(), "Off");
}

} // namespace qm::test
