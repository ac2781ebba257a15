#include "audio/AudioSettingsPanel.h"
#include "engine/devices/DeviceManager.h"
#include "engine/testing/ManualDevicePump.h"
#include "look/Palette.h"
#include "tests/support/LookProbe.h"
#include "tests/support/ProgramEngine.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace qm::test
{
namespace
{
/** The panel over the program's engine on the test device, with an owner that keeps the recording
    offset within ±100 ms. */
struct AudioSettingsPanelTest : public ::testing::Test
{
    TempFolder temp;
    std::unique_ptr<eng::Engine> engine = makeProgramEngine (temp.getChildFile ("Engine"));
    std::unique_ptr<AudioSettingsPanel> panel;
    double storedOffset = 4.0;
    juce::Array<double> passedOffsets;
    int measureRequests = 0;

    juce::AudioDeviceManager& devices()         { return engine->getDeviceManager().deviceManager; }

    void makePanel (bool connected = true)
    {
        panel = std::make_unique<AudioSettingsPanel> (*engine);

        if (connected)
        {
            panel->getRecordingOffset = [this] { return storedOffset; };
            panel->setRecordingOffset = [this] (double ms)
            {
                passedOffsets.add (ms);
                storedOffset = juce::jlimit (-100.0, 100.0, ms);
            };
            panel->onMeasureLatency = [this] { ++measureRequests; };
        }

        panel->setVisible (true);
    }

    // The children in the order the panel adds them.
    juce::Label& latencyLine()      { return child<juce::Label> (1); }
    juce::Button& measureButton()   { return child<juce::Button> (2); }
    juce::Label& offsetField()      { return child<juce::Label> (4); }
    juce::Slider& micSlider()       { return child<juce::Slider> (7); }
    juce::Label& noteLine()         { return child<juce::Label> (8); }

    template <typename Child>
    Child& child (int index)
    {
        auto* c = dynamic_cast<Child*> (panel->getChildComponent (index));
        EXPECT_NE (c, nullptr) << index;
        return *c;
    }

    /** Types into the offset field and leaves it: its editor hands the text over as a change. */
    void type (const juce::String& text)
    {
        offsetField().setText (text, juce::sendNotificationSync);
    }
};
} // namespace

TEST_F (AudioSettingsPanelTest, FollowsTheDeviceLatencyAndInput)
{
    ASSERT_TRUE (eng::manualDevice::typeOf (devices())->unplug ("Manual Device"));
    pumpMessageLoop (20);
    ASSERT_EQ (devices().getCurrentAudioDevice(), nullptr);
    makePanel();

    EXPECT_EQ (latencyLine().getText(), "No audio device");
    EXPECT_FALSE (micSlider().isEnabled());
    EXPECT_EQ (micSlider().getValue(), 0.0);
    EXPECT_EQ (noteLine().getText(), "No input selected.");

    // A device that reports its own latencies; the panel hears of it through the manager.
    eng::ManualDeviceLayout interface;
    interface.name = "Interface";
    interface.inputLatencySamples = 256;
    interface.outputLatencySamples = 300;
    ASSERT_EQ (eng::manualDevice::open (devices(), interface, 48000.0, 256), juce::String());
    ASSERT_TRUE (pumpUntil ([this] { return latencyLine().getText() != "No audio device"; }, 2000));
    EXPECT_EQ (latencyLine().getText(), "Round-trip latency: 11.6 ms");

    // This system has no software input gain: the level stays with the interface's own knob.
    EXPECT_FALSE (micSlider().isEnabled());
    EXPECT_EQ (micSlider().getValue(), 0.0);
    EXPECT_EQ (noteLine().getText(), "Use the gain knob on your interface to set this input's level.");

    // Outputs alone: each direction still counts a buffer, and there is no input to set.
    eng::ManualDeviceLayout speakers;
    speakers.name = "Speakers";
    speakers.inputNames.clear();
    ASSERT_EQ (eng::manualDevice::open (devices(), speakers, 48000.0, 480), juce::String());
    ASSERT_TRUE (pumpUntil ([this] { return latencyLine().getText() == "Round-trip latency: 20.0 ms"; }, 2000));
    EXPECT_EQ (noteLine().getText(), "No input selected.");
    EXPECT_FALSE (micSlider().isEnabled());
}

TEST_F (AudioSettingsPanelTest, TypedOffsetsGoToTheOwnerAndTheFieldShowsWhatItKept)
{
    makePanel();
    EXPECT_EQ (offsetField().getText(), "4.0");

    struct Case { juce::String typed; double passed; juce::String shown; };
    const Case cases[] = {
        { "12.5 ms", 12.5, "12.5" },
        { "-3", -3.0, "-3.0" },
        { "ms", 0.0, "0.0" },
        { "abc", 0.0, "0.0" },
        { "250", 250.0, "100.0" },   // the owner keeps at most 100
    };

    for (const auto& c : cases)
    {
        passedOffsets.clear();
        storedOffset = 55.0;   // so that an unchanged field still shows a change
        offsetField().setText ("55.0", juce::dontSendNotification);
        type (c.typed);
        ASSERT_EQ (passedOffsets.size(), 1) << c.typed;
        EXPECT_EQ (passedOffsets[0], c.passed) << c.typed;
        EXPECT_EQ (offsetField().getText(), c.shown) << c.typed;
    }

    // The owner's value changes elsewhere (a measurement): opening the dialog again shows it.
    storedOffset = -7.5;
    panel->setVisible (false);
    panel->setVisible (true);
    EXPECT_EQ (offsetField().getText(), "-7.5");
    EXPECT_EQ (passedOffsets.size(), 1);   // showing it passes nothing back
}

TEST_F (AudioSettingsPanelTest, WhatTheOwnerLeavesUnsetIsDisabled)
{
    makePanel (false);
    EXPECT_FALSE (measureButton().isEnabled());
    EXPECT_FALSE (offsetField().isEnabled());
    EXPECT_EQ (offsetField().getText(), "");

    makePanel (true);
    EXPECT_TRUE (measureButton().isEnabled());
    EXPECT_TRUE (offsetField().isEnabled());
    measureButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return measureRequests == 1; }, 2000));
}

TEST_F (AudioSettingsPanelTest, LaysOutItsRowsFromTheBottomAt560By600)
{
    makePanel();
    ASSERT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 560, 600));

    const juce::Rectangle<int> expected[] = {
        { 12, 12, 536, 464 },     // device selector
        { 12, 476, 386, 30 },     // latency line
        { 398, 476, 150, 30 },    // measure button
        { 12, 560, 140, 28 },     // offset caption
        { 152, 562, 70, 24 },     // offset field
        { 228, 560, 320, 28 },    // unit caption
        { 12, 510, 140, 28 },     // mic caption
        { 152, 510, 396, 28 },    // mic slider
        { 152, 538, 396, 18 },    // note line
    };

    ASSERT_EQ (panel->getNumChildComponents(), 9);

    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (panel->getChildComponent (i)->getBounds(), expected[i]) << i;
        EXPECT_TRUE (panel->getChildComponent (i)->isVisible()) << i;
    }

    // The selector lives inside its place: its own height never spills over the rows below.
    auto& selector = *dynamic_cast<juce::Viewport&> (*panel->getChildComponent (0)).getViewedComponent();
    EXPECT_EQ (selector.getWidth(), 536);
    EXPECT_GT (selector.getHeight(), 100);

    const auto image = snapshot (*panel);
    EXPECT_TRUE (pixelIs (image, 152, 574, palette::lineSoft));      // the field's outline
    EXPECT_TRUE (pixelIs (image, 156, 574, palette::well));          // and its well, left of the right-aligned value
    EXPECT_GT (countPixels (image, { 152, 538, 396, 18 }, palette::textDim, 20), 20);   // the note
    EXPECT_EQ (countPixels (image, { 12, 538, 140, 18 }, palette::textDim, 20), 0);     // indented past the captions

    // Squeezed, the upper parts give way first and the rows keep their places from the bottom.
    panel->setSize (560, 150);
    EXPECT_EQ (panel->getChildComponent (0)->getHeight(), 14);
    EXPECT_EQ (panel->getChildComponent (1)->getBounds(), juce::Rectangle<int> (12, 26, 386, 30));
    panel->setSize (560, 100);
    EXPECT_EQ (panel->getChildComponent (0)->getHeight(), 0);
    EXPECT_EQ (panel->getChildComponent (4)->getBounds(), juce::Rectangle<int> (152, 62, 70, 24));
}
} // namespace qm::test
