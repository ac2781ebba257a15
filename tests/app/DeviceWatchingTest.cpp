#include "app/AppContext.h"
#include "app/CreateEngine.h"
#include "app/DeviceWatcher.h"
#include "engine/devices/DeviceManager.h"
#include "engine/devices/JackDeviceType.h"
#include "engine/devices/JackLibrary.h"
#include "engine/testing/ManualAudioIODeviceType.h"
#include "engine/testing/ManualDevicePump.h"
#include "song/ActiveSong.h"
#include "song/Session.h"
#include "song/SongFolder.h"
#include "tests/app/AppTestKit.h"
#include "tests/support/PrivateJackServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>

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
    ProjectFolder folder;

    void SetUp() override
    {
        start ({ layoutNamed ("Speakers") }, [this] { return eng::manualDevice::open (devices(), layoutNamed ("USB Mic")); });
    }

    void start (std::vector<eng::ManualDeviceLayout> listed, const std::function<juce::String()>& openDevice)
    {
        start (std::make_unique<eng::ManualAudioIODeviceType> (std::move (listed)), openDevice);
    }

    void start (std::unique_ptr<juce::AudioIODeviceType> type, const std::function<juce::String()>& openDevice)
    {
        eng::Engine::Options options;
        options.storageFolder = temp.getChildFile ("Engine");
        options.useDefaultDeviceTypes = false;
        engine = createEngine ("QuillmereTest", true, options);
        engine->getDeviceManager().addDeviceTypeForTesting (std::move (type));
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

    /** A new song of one armed track, "Vocal", held by the context as its active song; null when it
        couldn't be made. The song's folder lives with the test. */
    std::unique_ptr<Session> activeSongWithArmedTrack()
    {
        if (! songFolder::create (temp.getFolder(), "Song", folder).wasOk())
            return {};

        auto song = openSession (*engine, folder);

        if (song == nullptr)
            return {};

        song->addTrack ("Vocal", true);
        song->setArmed (0, true);
        return context->activeSong.claim (*song) ? std::move (song) : nullptr;
    }

    juce::AudioDeviceManager& devices()         { return engine->getDeviceManager().deviceManager; }
    eng::ManualAudioIODeviceType& type()        { return *eng::manualDevice::typeOf (devices()); }
    juce::String openName()                     { auto* d = devices().getCurrentAudioDevice(); return d != nullptr ? d->getName() : juce::String(); }
    DeviceWatcher::Roles roles()                { return context->deviceWatcher->currentRoles(); }
};

/** The program's engine and context on the engine's JACK type, on a server of the test's own that
    the test stops and starts again, as a JACK control program's Stop and Start do. */
struct JackServerWatchingTest : public DeviceWatchingTest
{
    PrivateJackServer server;

    void SetUp() override
    {
        if (eng::JackLibrary::get() == nullptr)
            GTEST_SKIP() << "libjack is not installed";

        if (server.getName().isEmpty())
            GTEST_SKIP() << "no JACK server of the test's own could start (the test command lets each test start one)";

        start (std::make_unique<eng::JackDeviceType>(), [this]
        {
            devices().setCurrentAudioDeviceType ("JACK", true);
            devices().getCurrentDeviceTypeObject()->scanForDevices();
            juce::AudioDeviceManager::AudioDeviceSetup setup;
            setup.inputDeviceName = setup.outputDeviceName = "system";
            setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
            setup.inputChannels.setRange (0, 2, true);
            setup.outputChannels.setRange (0, 2, true);

            // Again while a loaded server is slow to answer, as a user tries again.
            juce::String error;
            pumpUntil ([&]
            {
                devices().closeAudioDevice();
                return (error = devices().setAudioDeviceSetup (setup, true)).isEmpty();
            }, 10000);
            return error;
        });
    }

    void TearDown() override
    {
        DeviceWatchingTest::TearDown();
        engine.reset();   // before the server goes
    }

    bool plays()
    {
        auto* device = devices().getCurrentAudioDevice();
        return device != nullptr && device->isOpen() && device->isPlaying();
    }

    juce::String chosenOutput()
    {
        auto chosen = devices().createStateXml();
        return chosen != nullptr ? chosen->getStringAttribute ("audioOutputDeviceName") : juce::String();
    }

    static constexpr const char* serverLost = "system was disconnected. No audio device is available. Plug it back in and Quillmere will switch back.";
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
    auto song = activeSongWithArmedTrack();
    ASSERT_NE (song, nullptr);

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

TEST_F (DeviceWatchingTest, RestartAudioSaysWhatFailed)
{
    // Every device gone: the chosen one is named.
    ASSERT_TRUE (type().unplug ("USB Mic"));
    ASSERT_TRUE (type().unplug ("Speakers"));
    pumpMessageLoop (1700);   // the reopen after the loss
    EXPECT_EQ (context->restartAudio().getErrorMessage(), "Couldn't restart audio: USB Mic isn't connected. Connect it, then try again.");

    // Back, but taken by something else.
    auto busy = layoutNamed ("USB Mic");
    busy.openError = "Device or resource busy";
    type().addDevice (busy);
    pumpMessageLoop (100);
    EXPECT_EQ (context->restartAudio().getErrorMessage(),
               "Couldn't restart audio: USB Mic didn't open. Check that no other program is using it, then try again.");

    // Free again: restarted.
    type().addDevice (layoutNamed ("USB Mic"));
    pumpMessageLoop (100);
    EXPECT_TRUE (context->restartAudio().wasOk());
    EXPECT_EQ (openName(), "USB Mic");

    // None chosen.
    devices().setAudioDeviceSetup ({}, true);
    EXPECT_EQ (context->restartAudio().getErrorMessage(), "Couldn't restart audio: no audio device is chosen. Choose one in Audio Settings.");
}

TEST_F (DeviceWatchingTest, RestartAudioDuringATakeSaysSoAndLeavesTheDevice)
{
    auto song = activeSongWithArmedTrack();
    ASSERT_NE (song, nullptr);
    song->toggleRecord();
    ASSERT_TRUE (song->isRecording());

    auto* device = devices().getCurrentAudioDevice();
    EXPECT_EQ (context->restartAudio().getErrorMessage(), "Couldn't restart audio during a take. Stop recording, then try again.");
    EXPECT_EQ (devices().getCurrentAudioDevice(), device);
    EXPECT_TRUE (song->isRecording());

    song->toggleRecord();
    pumpUntil ([&song] { return ! song->isRecording(); });
    context->activeSong.forget (*song);
}

// The server stopped as a JACK control program stops it: the loss names the server's device and no
// other, the device is let go of, what the user chose stays chosen, and when the server is started
// again the program joins it by itself, with the song's input and arm as they were.
TEST_F (JackServerWatchingTest, AStoppedServerIsReportedAndJoinedAgainWhenItReturns)
{
    ASSERT_TRUE (songFolder::create (temp.getFolder(), "Song", folder).wasOk());
    auto song = openSession (*engine, folder);
    ASSERT_NE (song, nullptr);
    song->addTrack ("Vocal", true);
    ASSERT_FALSE (song->inputNames().isEmpty());
    const auto input = song->inputNames()[0];
    song->setInput (0, input);
    song->setArmed (0, true);
    ASSERT_TRUE (context->activeSong.claim (*song));
    ASSERT_TRUE (plays());

    ASSERT_TRUE (server.stopWith (SIGTERM));
    ASSERT_TRUE (pumpUntil ([this] { return ! notices.isEmpty(); }, 5000));
    EXPECT_EQ (notices[0], serverLost);
    EXPECT_TRUE (song->inputNames().isEmpty());

    // The reopen finds nothing to open and lets the device go; the server's device stays chosen.
    ASSERT_TRUE (pumpUntil ([this] { return devices().getCurrentAudioDevice() == nullptr; }, 5000));
    EXPECT_EQ (chosenOutput(), "system");
    EXPECT_EQ (context->deviceWatcher->getLookIntervalForTesting(), DeviceWatcher::lookIntervalMs);

    ASSERT_TRUE (server.restart());
    ASSERT_TRUE (pumpUntil ([this] { return notices.size() > 1; }, 5000));
    EXPECT_EQ (notices[1], "Switched back to system.");
    EXPECT_TRUE (pumpUntil ([this] { return plays(); }));
    EXPECT_EQ (devices().getAudioDeviceSetup().inputChannels, juce::BigInteger (3));
    EXPECT_EQ (devices().getAudioDeviceSetup().outputChannels, juce::BigInteger (3));
    EXPECT_EQ (song->inputName (0), input);
    EXPECT_TRUE (song->isArmed (0));
    EXPECT_EQ (context->deviceWatcher->getLookIntervalForTesting(), 0);

    pumpMessageLoop (300);
    EXPECT_EQ (notices.size(), 2) << notices.joinIntoString ("|");
    context->activeSong.forget (*song);
}

// Stopped and started again before the program looks: the device under the same name is a dead
// one all the same, and the program joins the new server.
TEST_F (JackServerWatchingTest, AServerStartedAgainBeforeTheProgramLooksIsJoinedToo)
{
    ASSERT_TRUE (server.stopWith (SIGTERM));
    ASSERT_TRUE (server.restart());
    ASSERT_TRUE (pumpUntil ([this] { return notices.size() > 1; }, 8000)) << notices.joinIntoString ("|");
    EXPECT_EQ (notices[0], serverLost);
    EXPECT_EQ (notices[1], "Switched back to system.");
    EXPECT_TRUE (pumpUntil ([this] { return plays(); }));

    // The reopen that the loss asked for was called off: nothing more happens.
    pumpMessageLoop (1700);
    EXPECT_EQ (notices.size(), 2) << notices.joinIntoString ("|");
    EXPECT_TRUE (plays());
}

TEST_F (JackServerWatchingTest, RestartAudioWithNoServerSaysSo)
{
    ASSERT_TRUE (server.stopWith (SIGTERM));
    ASSERT_TRUE (pumpUntil ([this] { return ! notices.isEmpty(); }, 5000));
    EXPECT_EQ (context->restartAudio().getErrorMessage(), "Couldn't restart audio: the JACK server isn't running. Start it, then try again.");
    EXPECT_EQ (chosenOutput(), "system");

    // A user tries again until it works: the first second after a loss opens nothing.
    ASSERT_TRUE (server.restart());
    EXPECT_TRUE (pumpUntil ([this] { return context->restartAudio().wasOk(); }, 10000));
    EXPECT_TRUE (plays());
}
} // namespace qm::test
