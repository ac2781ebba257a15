#include "app/AppContext.h"
#include "app/CreateEngine.h"
#include "app/DeviceWatcher.h"
#include "engine/devices/DeviceManager.h"
#include "engine/testing/ManualAudioIODeviceType.h"
#include "engine/testing/ManualDevicePump.h"
#include "song/ActiveSong.h"
#include "song/Session.h"
#include "song/SongFolder.h"
#include "tests/app/AppTestKit.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace qm::test
{
namespace
{
eng::ManualDeviceLayout layoutNamed (const juce::String& name, bool hasInputs = true, bool hasOutputs = true)
{
    eng::ManualDeviceLayout layout;
    layout.name = name;

    if (! hasInputs)
        layout.inputNames.clear();

    if (! hasOutputs)
        layout.outputNames.clear();

    return layout;
}

/** The program's engine and context on the test device type: "USB Mic" open, "Speakers" listed. */
struct DeviceWatchingTest : public ::testing::Test
{
    TempFolder temp;
    std::unique_ptr<eng::Engine> engine;
    std::unique_ptr<eng::SafePropertiesFile> settings;
    std::unique_ptr<AppContext> context;
    juce::StringArray notices;
    std::unique_ptr<AppContext::NoticeReceiver> receiver;

    void SetUp() override
    {
        start ({ layoutNamed ("Speakers") }, [this] { return eng::manualDevice::open (devices(), layoutNamed ("USB Mic")); });
    }

    void start (std::vector<eng::ManualDeviceLayout> listed, const std::function<juce::String()>& openDevice)
    {
        eng::Engine::Options options;
        options.storageFolder = temp.getChildFile ("Engine");
        options.useDefaultDeviceTypes = false;
        engine = createEngine ("QuillmereTest", true, options);
        engine->getDeviceManager().addDeviceTypeForTesting (std::make_unique<eng::ManualAudioIODeviceType> (std::move (listed)));
        ASSERT_EQ (openDevice(), juce::String());
        pumpMessageLoop (20);

        settings = std::make_unique<eng::SafePropertiesFile> (settingsOptionsIn (temp.getChildFile ("Settings")));
        context = std::make_unique<AppContext> (*engine, *settings);
        receiver = context->installNoticeReceiver ([this] (const juce::String& text) { notices.add (text); });
    }

    void TearDown() override
    {
        receiver.reset();
        context.reset();
        settings.reset();
    }

    juce::AudioDeviceManager& devices()         { return engine->getDeviceManager().deviceManager; }
    eng::ManualAudioIODeviceType& type()        { return *eng::manualDevice::typeOf (devices()); }
    juce::String openName()                     { auto* d = devices().getCurrentAudioDevice(); return d != nullptr ? d->getName() : juce::String(); }
    DeviceWatcher::Roles roles()                { return context->deviceWatcher->currentRoles(); }
};

/** A microphone and speakers that are separate devices, "Headset" listed as both. */
struct SeparateDevicesTest : public DeviceWatchingTest
{
    void SetUp() override
    {
        start ({ layoutNamed ("Speakers", false, true), layoutNamed ("USB Mic", true, false), layoutNamed ("Headset") },
               [this] { return eng::manualDevice::open (devices(), "USB Mic", "Speakers"); });
    }
};
} // namespace

TEST_F (DeviceWatchingTest, ALostDeviceIsReportedOnceAndSwitchedBackWhenItReturns)
{
    ASSERT_EQ (openName(), "USB Mic");
    ASSERT_TRUE (type().unplug ("USB Mic"));
    ASSERT_TRUE (pumpUntil ([this] { return ! notices.isEmpty(); }, 2000));
    pumpMessageLoop (50);
    const auto now = openName();
    ASSERT_EQ (notices.size(), 1) << notices.joinIntoString ("|");
    EXPECT_EQ (notices[0], "USB Mic was disconnected. "
                               + (now.isNotEmpty() ? "Now using " + now + "." : juce::String ("No audio device is available."))
                               + " Plug it back in and Quillmere will switch back.");

    type().addDevice (layoutNamed ("USB Mic"));
    ASSERT_TRUE (pumpUntil ([this] { return notices.size() > 1; }, 3000));
    EXPECT_EQ (notices[1], "Switched back to USB Mic.");
    EXPECT_EQ (openName(), "USB Mic");
}

TEST_F (DeviceWatchingTest, WithNoDeviceLeftTheNoticeSaysSo)
{
    ASSERT_TRUE (type().unplug ("Speakers"));
    pumpMessageLoop (20);
    notices.clear();
    ASSERT_TRUE (type().unplug ("USB Mic"));
    ASSERT_TRUE (pumpUntil ([this] { return ! notices.isEmpty(); }, 2000));
    EXPECT_EQ (notices[0], "USB Mic was disconnected. No audio device is available. Plug it back in and Quillmere will switch back.");
}

TEST_F (DeviceWatchingTest, AChangeThatKeepsTheSameNamesDoesNothing)
{
    type().addDevice (layoutNamed ("Headset"));
    devices().sendSynchronousChangeMessage();
    pumpMessageLoop (100);
    EXPECT_TRUE (notices.isEmpty()) << notices.joinIntoString ("|");
    EXPECT_EQ (openName(), "USB Mic");
}

TEST_F (DeviceWatchingTest, TheDelayedReopenDoesNothingOnceTheContextHasGone)
{
    ASSERT_TRUE (type().unplug ("USB Mic"));
    ASSERT_TRUE (pumpUntil ([this] { return ! notices.isEmpty(); }, 2000));
    receiver.reset();
    context.reset();
    pumpMessageLoop (1700);   // past the 1500 ms reopen: it must not touch the deleted context
    SUCCEED();
}

// The program quits before the reopen is due: the context takes the pending reopen with it, so
// nothing is left behind (a leak checker sees the difference at the end of the process).
TEST_F (DeviceWatchingTest, AQuitBeforeTheReopenIsDueLeavesNothingPending)
{
    ASSERT_TRUE (type().unplug ("USB Mic"));
    ASSERT_TRUE (pumpUntil ([this] { return ! notices.isEmpty(); }, 2000));
    receiver.reset();
    context.reset();
    engine.reset();
}

TEST_F (DeviceWatchingTest, RestartAudioReopensTheDevice)
{
    auto* before = devices().getCurrentAudioDevice();
    ASSERT_NE (before, nullptr);
    const auto setup = devices().getAudioDeviceSetup();
    context->restartAudio();
    ASSERT_NE (devices().getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (openName(), "USB Mic");
    EXPECT_EQ (devices().getAudioDeviceSetup().bufferSize, setup.bufferSize);
}
TEST_F (DeviceWatchingTest, ARecordingSongIsStoppedByALossAndNeitherRestartedNorSwitchedBack)
{
    ProjectFolder folder;
    ASSERT_TRUE (songFolder::create (temp.getFolder(), "Song", folder).wasOk());
    auto song = openSession (*engine, folder);
    ASSERT_NE (song, nullptr);
    song->addTrack ("Vocal", true);
    song->setArmed (0, true);
    ASSERT_TRUE (context->activeSong.claim (*song));

    song->toggleRecord();
    ASSERT_TRUE (song->isRecording());
    auto* device = devices().getCurrentAudioDevice();
    context->restartAudio();
    EXPECT_EQ (devices().getCurrentAudioDevice(), device);   // not reopened under the take
    song->toggleRecord();
    pumpUntil ([&song] { return ! song->isRecording(); });

    song->setMetronome (true);
    song->play();
    ASSERT_TRUE (song->isPlaying());
    ASSERT_TRUE (type().unplug ("USB Mic"));
    ASSERT_TRUE (pumpUntil ([this] { return ! notices.isEmpty(); }, 2000));
    EXPECT_FALSE (song->isPlaying());
    pumpMessageLoop (1700);   // the delayed reopen

    song->toggleRecord();
    ASSERT_TRUE (song->isRecording());
    type().addDevice (layoutNamed ("USB Mic"));
    pumpMessageLoop (300);
    song->toggleRecord();
    pumpUntil ([&song] { return ! song->isRecording(); });
    devices().sendSynchronousChangeMessage();
    pumpMessageLoop (300);

    EXPECT_EQ (notices.size(), 1) << notices.joinIntoString ("|");
    EXPECT_NE (openName(), "USB Mic");   // the return during the take is not acted on later either
    context->activeSong.forget (*song);
}

TEST_F (SeparateDevicesTest, AnInputLostAloneIsReportedTheOutputPlaysOnAndTheInputComesBack)
{
    ASSERT_EQ (roles(), (DeviceWatcher::Roles { "USB Mic", "Speakers" }));
    ASSERT_TRUE (type().unplug ("USB Mic"));
    ASSERT_TRUE (pumpUntil ([this] { return ! notices.isEmpty(); }, 2000));
    EXPECT_EQ (notices[0], "USB Mic was disconnected. Now using Speakers. Plug it back in and Quillmere will switch back.");

    // The reopen keeps the speakers and leaves the missing input out.
    ASSERT_TRUE (pumpUntil ([this] { return eng::manualDevice::pump (devices(), 1); }, 3000));
    EXPECT_EQ (roles(), (DeviceWatcher::Roles { "", "Speakers" }));
    pumpMessageLoop (100);
    EXPECT_EQ (notices.size(), 1) << notices.joinIntoString ("|");

    type().addDevice (layoutNamed ("USB Mic", true, false));
    ASSERT_TRUE (pumpUntil ([this] { return notices.size() > 1; }, 3000));
    EXPECT_EQ (notices[1], "Switched back to USB Mic and Speakers.");
    EXPECT_EQ (roles(), (DeviceWatcher::Roles { "USB Mic", "Speakers" }));
    EXPECT_TRUE (eng::manualDevice::pump (devices(), 1));
    pumpMessageLoop (100);
    EXPECT_EQ (notices.size(), 2) << notices.joinIntoString ("|");
}

TEST_F (SeparateDevicesTest, TwoDevicesLostAtOnceAreNamedTogetherAndBothSwitchedBack)
{
    ASSERT_TRUE (type().unplug ("USB Mic"));
    ASSERT_TRUE (type().unplug ("Speakers"));
    ASSERT_TRUE (pumpUntil ([this] { return ! notices.isEmpty(); }, 2000));
    EXPECT_EQ (notices[0], "USB Mic and Speakers was disconnected. Now using Headset. Plug it back in and Quillmere will switch back.");
    pumpMessageLoop (1700);   // the delayed reopen
    EXPECT_EQ (roles(), (DeviceWatcher::Roles { "Headset", "Headset" }));

    type().addDevice (layoutNamed ("USB Mic", true, false));
    type().addDevice (layoutNamed ("Speakers", false, true));
    ASSERT_TRUE (pumpUntil ([this] { return notices.size() > 1; }, 3000));
    EXPECT_EQ (notices[1], "Switched back to USB Mic and Speakers.");
    EXPECT_EQ (roles(), (DeviceWatcher::Roles { "USB Mic", "Speakers" }));
    EXPECT_EQ (notices.size(), 2) << notices.joinIntoString ("|");
}
} // namespace qm::test
