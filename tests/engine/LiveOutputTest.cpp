/*
 * Plays an edit through a hand-pumped audio device and checks the samples that reach output 0
 * against values known in advance. A pumped block is 480 samples at 48 kHz, so positions in the
 * capture can be worked out to the sample. A test sets up tracks, plugins and inputs, lets the
 * transport and graph get ready, clears the capture, pumps blocks and then reads the output.
 */
#include "tests/engine/DeviceTestKit.h"

#include "engine/model/TempoSequence.h"
#include "engine/testing/TestSignals.h"

namespace qm::eng::test
{

/** Live playback through the manual device: inputs on the device's channels, the click. */
class LiveOutputTest : public DeviceTest
{
protected:
    ManualAudioIODevice& device()       { return *manualDevice::current (engine->getDeviceManager().deviceManager); }

    /** Plays from a position for a number of blocks and returns what output 0 received meanwhile. */
    std::vector<float> playAndCapture (int blocks)
    {
        // Playback starts and the readers get their data before the capture is cleared, so the
        // first captured sample belongs to the first block pumped below.
        transport().play (false);
        readersHoldTheFirstSeconds();
        device().clearCapture();
        pump (blocks);
        return device().getCapturedOutput (0);
    }

    /** Sample indices where the output starts to sound after silence. */
    static std::vector<int> onsets (const std::vector<float>& out)
    {
        std::vector<int> result;

        // Only exact zero counts as silence, and sound in the very first sample counts as a start.
        // { 0, 0.5, 0.2, 0, 0.1 } gives { 1, 4 }, so a zero inside a sound would split it.
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i] != 0.0f && (i == 0 || out[i - 1] == 0.0f))
                result.push_back ((int) i);

        return result;
    }
};

TEST_F (LiveOutputTest, LiveOutputShiftedByTheGraphLatencyEqualsTheOfflineRender)
{
    auto track = addTrack();
    track->insertWaveClip ("A", writeFixture ("take", 2.0), { { 0.1, 1.9 }, 0.05 }, false)->setFadeIn (0.3);
    // One delay on the track and one on the master add up to the latency of 74 checked below, 37
    // from each. The second track passes only the master's, so the two paths differ in latency.
    addPlugin (track->pluginList, "test.delay", 0);
    addPlugin (edit->getMasterPluginList(), "test.delay");
    auto other = addTrack();
    other->insertWaveClip ("B", writeFixture ("other", 2.0, 44100.0), { { 0.5, 2.0 }, 0.0 }, false);

    auto live = playAndCapture (200);
    auto latency = edit->getCurrentPlaybackContext()->getLatencySamples();
    ASSERT_EQ (latency, 74);

    auto offline = render (0.0, 2.0);
    ASSERT_EQ (live.size(), 96000u);

    for (int i = 0; i < latency; ++i)
        ASSERT_EQ (live[(size_t) i], 0.0f) << i;

    // Live sample 74 has to equal the first rendered sample, and so on; the last 74 rendered
    // samples are not compared.
    for (int i = latency; i < 96000; ++i)
        ASSERT_EQ (live[(size_t) i], offline.getSample (0, i - latency)) << i;
}

TEST_F (LiveOutputTest, AnArmedInputInAutomaticModeIsHeardThroughItsTrack)
{
    device().setInputSignal (0, testSignals::ramp());
    auto track = addTrack (false);
    addPlugin (track->pluginList, "test.gain");
    dynamic_cast<testing::TestGainPlugin&> (*track->pluginList[0]).gain = 0.5f;
    auto* input = engine->getDeviceManager().getWaveInDevice (0);

    struct Case { bool armed; InputDevice::MonitorMode mode; bool heard; };

    for (auto c : { Case { true, InputDevice::MonitorMode::automatic, true },
                    Case { true, InputDevice::MonitorMode::off, false },
                    Case { false, InputDevice::MonitorMode::automatic, false } })
    {
        SCOPED_TRACE (juce::String (c.armed ? "armed" : "unarmed") + " " + juce::String ((int) c.mode));
        armInput (*track);
        edit->getEditInputDevices().getInputInstances().getFirst()->setRecordingEnabled (track->itemID, c.armed);
        input->setMonitorMode (c.mode);
        transport().ensureContextAllocated();
        qm::test::pumpMessageLoop (50);     // the graph follows the arming

        // One block passes before the position is read, so the capture starts on a block made
        // after the change. The ramp is numbered by device position, which is why the expected
        // index starts at that position.
        pump (1);
        auto from = device().getSamplePosition();
        device().clearCapture();
        pump (3);   // stopped: monitoring does not wait for the transport
        auto out = device().getCapturedOutput (0);

        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], c.heard ? 0.5f * testSignals::rampValue (from + (juce::int64) i) : 0.0f) << i;
    }
}

TEST_F (LiveOutputTest, AnInactiveDeviceInputLeavesTheOthersMonitoringAndRecordingTheirOwnChannels)
{
    ManualDeviceLayout layout;
    layout.name = "Three Inputs";
    layout.inputNames = { "In 1", "In 2", "In 3" };
    auto& dm = engine->getDeviceManager().deviceManager;
    ASSERT_EQ (manualDevice::open (dm, layout), juce::String());
    auto setup = dm.getAudioDeviceSetup();
    setup.inputChannels.clear();
    // Bits 0 and 2 leave the middle input closed, so In 3 arrives as the second buffer. With
    // useDefaultInputChannels left true, JUCE would put its default selection in place of these
    // bits.
    setup.inputChannels.setBit (0);
    setup.inputChannels.setBit (2);
    setup.useDefaultInputChannels = false;
    ASSERT_EQ (dm.setAudioDeviceSetup (setup, true), juce::String());
    qm::test::pumpMessageLoop (20);

    // The levels are 0.125, 0.25 and 0.375, so the value of a sample tells which input it came
    // from.
    for (int ch = 0; ch < 3; ++ch)
        device().setInputSignal (ch, testSignals::constant (0.125f * (float) (ch + 1)));

    auto& devices = engine->getDeviceManager();
    ASSERT_EQ (devices.getNumWaveInDevices(), 3);
    EXPECT_FALSE (devices.getWaveInDevice (1)->isEnabled());
    auto* third = devices.getWaveInDevice (2);
    ASSERT_TRUE (third->isEnabled());

    auto track = addTrack (false);
    auto* instance = edit->getEditInputDevices().getInstanceFor (*third);
    instance->setTarget (track->itemID, true, nullptr);
    instance->setRecordingEnabled (track->itemID, true);
    third->setMonitorMode (InputDevice::MonitorMode::automatic);
    transport().ensureContextAllocated();
    qm::test::pumpMessageLoop (20);

    pump (1);
    device().clearCapture();
    pump (1);
    auto out = device().getCapturedOutput (0);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float s) { return s == 0.375f; }));

    // It records its own channel too.
    ASSERT_TRUE (transport().record (false, false));
    pump (10);
    auto file = instance->getRecordingFile (track->itemID);
    transport().stop (false, false);
    auto take = qm::test::readAudio (file);
    ASSERT_EQ (take.getNumSamples(), 4800);
    EXPECT_EQ (take.findMinMax (0, 0, 4800), juce::Range<float> (0.375f, 0.375f));
}

TEST_F (LiveOutputTest, ClickSoundsOnEveryBeatInTimeWithTheDelayedMusic)
{
    edit->getTempoSequence().getTempo (0)->setBpm (120.0);
    addPlugin (edit->getMasterPluginList(), "test.delay");
    edit->clickTrackEnabled = true;
    edit->clickTrackEmphasiseBars = true;
    edit->clickTrackGain = 1.0f;

    // At 120 bpm a beat is 24000 samples, and 500 blocks are 240000, so ten beats fit. The delay
    // on the master moves each one 37 samples later: the last starts at 216037.
    auto out = playAndCapture (500);
    auto found = onsets (out);
    ASSERT_EQ (found.size(), 10u);

    for (size_t k = 0; k < found.size(); ++k)
    {
        SCOPED_TRACE (k);
        EXPECT_EQ (found[k], 24000 * (int) k + 37);
        // Bar starts are louder.
        auto accent = k % 4 == 0;
        EXPECT_EQ (std::abs (out[(size_t) found[k]]) > 0.8f, accent);
    }

    // Off: silence.
    transport().stop (false, false);
    transport().setPosition (0.0);
    edit->clickTrackEnabled = false;
    out = playAndCapture (100);
    EXPECT_TRUE (onsets (out).empty());
}

TEST_F (LiveOutputTest, CountInClicksSoundWithTheClickOffAndStopAtTheRecordStart)
{
    edit->getTempoSequence().getTempo (0)->setBpm (120.0);
    auto track = addTrack();
    armInput (*track);
    engine->getPropertyStorage().setProperty (SettingID::countInMode, 3);
    transport().setPosition (4.0);
    ASSERT_TRUE (transport().record (false, false));

    device().clearCapture();
    pump (300);     // 3 s from 3.0 s: two count-in beats, then four beats of recording
    auto found = onsets (device().getCapturedOutput (0));
    // The record start at 4.0 s is sample 48000 of the capture. A click there or later would add a
    // third entry, so the list also shows that recording itself is silent.
    EXPECT_EQ (found, (std::vector<int> { 0, 24000 }));
    transport().stop (false, false);
}

} // namespace qm::eng::test
