#include <gtest/gtest.h>

#include "engine/core/LogSink.h"
#include "engine/devices/JackAudioDevice.h"
#include "engine/devices/JackDeviceType.h"
#include "tests/support/PrivateJackServer.h"
#include "tests/support/TestSupport.h"

#include <csignal>
#include <mutex>
#include <thread>

namespace qm::eng::test
{
namespace
{
/** Counts the blocks it is given and the stops; the blocks come on JACK's thread. */
struct BlockCounter final : public juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const*, int numInputs, float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        for (int ch = 0; ch < numOutputs; ++ch)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);

        inputs = numInputs;
        blocks.fetch_add (1);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override      { stops.fetch_add (1); }

    std::atomic<int> blocks { 0 }, stops { 0 }, inputs { 0 };
};

/** What libjack logs while it is the log's logger. */
struct CapturedLog final : public juce::Logger
{
    CapturedLog()           { LogSink::setWriter ([this] (const juce::String& line) { logMessage (line); }); }
    ~CapturedLog() override { LogSink::setWriter ({}); }

    void logMessage (const juce::String& line) override
    {
        const std::scoped_lock sl (lock);
        lines.add (line);
    }

    juce::StringArray taken()
    {
        const std::scoped_lock sl (lock);
        return std::exchange (lines, {});
    }

    std::mutex lock;
    juce::StringArray lines;
};

/** The engine's JACK type in a device manager, on a server of the test's own that the test stops and
    starts again. Every change the manager broadcasts makes the type scan, as the program's device
    watcher does: a scan that opened a client while the stopped server's last notices were still
    queued is what aborted the program. */
class JackDeviceTypeTest : public ::testing::Test,
                           private juce::ChangeListener
{
protected:
    qm::test::PrivateJackServer server;
    BlockCounter counter;
    std::unique_ptr<juce::AudioDeviceManager> manager;
    JackDeviceType* type = nullptr;
    int changes = 0;
    bool scanOnChange = true;

    void SetUp() override
    {
        if (JackLibrary::get() == nullptr)
            GTEST_SKIP() << "libjack is not installed";

        if (server.getName().isEmpty())
            GTEST_SKIP() << "no JACK server of the test's own could start (the test command lets each test start one)";

        manager = std::make_unique<juce::AudioDeviceManager>();
        auto jack = std::make_unique<JackDeviceType>();
        type = jack.get();
        manager->addAudioDeviceType (std::move (jack));
        manager->addChangeListener (this);
        manager->addAudioCallback (&counter);
        ASSERT_TRUE (systemListed());
        ASSERT_TRUE (opensSystem());
    }

    void TearDown() override
    {
        if (manager != nullptr)
        {
            manager->removeAudioCallback (&counter);
            manager->removeChangeListener (this);
            manager.reset();
        }
    }

    /** Runs the message loop until the server has done what the test waits for. libjack answers and
        tells of a server that went from threads of its own, which a loaded machine (a sanitized suite
        with another whole suite beside it) held up past 40 s: the waits end on what they wait for, and
        only a server or a libjack that hangs runs out this bound. */
    static bool untilTheServerHas (const std::function<bool()>& done)
    {
        constexpr int hungMs = 120000;
        return qm::test::pumpUntil (done, hungMs);
    }

    /** Scans until the server's own device is listed, as the device watcher looks every second. */
    bool systemListed()
    {
        return untilTheServerHas ([this]
        {
            type->scanForDevices();
            return type->getDeviceNames (false).contains ("system");
        });
    }

    juce::String openSystem()
    {
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.inputDeviceName = setup.outputDeviceName = "system";
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
        setup.inputChannels.setRange (0, 2, true);
        setup.outputChannels.setRange (0, 2, true);
        manager->closeAudioDevice();
        return manager->setAudioDeviceSetup (setup, true);
    }

    /** Opens it, again while a loaded server is slow to answer (as a user tries again). */
    bool opensSystem()
    {
        juce::String error;
        const auto opened = untilTheServerHas ([&] { return (error = openSystem()).isEmpty(); });
        EXPECT_TRUE (opened) << error;
        return opened;
    }

    JackAudioDevice* device() const     { return dynamic_cast<JackAudioDevice*> (manager->getCurrentAudioDevice()); }
    /** No device plays: the manager may have let go of the one whose server went once a scan no longer lists it. */
    bool nonePlays() const              { return device() == nullptr || ! device()->isOpen(); }

    bool blocksFlow()
    {
        const auto before = counter.blocks.load();
        return untilTheServerHas ([&] { return counter.blocks.load() > before + 10; });
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        ++changes;

        if (scanOnChange)
            type->scanForDevices();
    }
};
} // namespace

TEST_F (JackDeviceTypeTest, TheClientIsNamedAfterTheProgramAndStandsForTheServersOwnPorts)
{
    auto* open = device();
    ASSERT_NE (open, nullptr);
    EXPECT_EQ (open->getClientName(), "Quillmere");
    EXPECT_EQ (open->getName(), "system");
    EXPECT_EQ (open->getInputChannelNames(), (juce::StringArray { "capture_1", "capture_2" }));
    EXPECT_EQ (open->getOutputChannelNames(), (juce::StringArray { "playback_1", "playback_2" }));
    EXPECT_EQ (open->getActiveInputChannels(), juce::BigInteger (3));
    EXPECT_EQ (open->getActiveOutputChannels(), juce::BigInteger (3));
    EXPECT_EQ (open->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (open->getCurrentBufferSizeSamples(), 256);

    // The program's own ports, listed by the server, are no device of their own.
    const auto ports = JackLibrary::get()->audioPorts (open->getClient(), 0);
    EXPECT_TRUE (ports.contains ("Quillmere:in_1") && ports.contains ("Quillmere:in_2")) << ports.joinIntoString (" ");
    EXPECT_TRUE (ports.contains ("Quillmere:out_1") && ports.contains ("Quillmere:out_2")) << ports.joinIntoString (" ");
    type->scanForDevices();
    EXPECT_EQ (type->getDeviceNames (true), juce::StringArray ("system"));
    EXPECT_EQ (type->getDeviceNames (false), juce::StringArray ("system"));

    EXPECT_TRUE (blocksFlow());
    EXPECT_EQ (counter.inputs.load(), 2);
}

// However the server ends, the device lets go of it without another call into libjack, the manager
// hears of it, the scans that follow list nothing, and the same setup opens again on a new server.
TEST_F (JackDeviceTypeTest, AServerStoppedByAnySignalIsLetGoOfAndOpensAgainWhenItReturns)
{
    for (const auto signal : { SIGTERM, SIGINT, SIGKILL, SIGTERM, SIGTERM })
    {
        SCOPED_TRACE (juce::String ("signal ") + juce::String (signal));
        ASSERT_TRUE (blocksFlow());
        const auto stopsBefore = counter.stops.load();
        const auto changesBefore = changes;

        ASSERT_TRUE (server.stopWith (signal));
        ASSERT_TRUE (untilTheServerHas ([&] { return nonePlays() && changes > changesBefore; }));
        EXPECT_EQ (counter.stops.load(), stopsBefore + 1);

        for (int scan = 0; scan < 3; ++scan)
        {
            type->scanForDevices();
            qm::test::pumpMessageLoop (50);
        }

        EXPECT_TRUE (type->getDeviceNames (false).isEmpty());
        EXPECT_NE (openSystem(), "");

        ASSERT_TRUE (server.restart());
        ASSERT_TRUE (systemListed());
        ASSERT_TRUE (opensSystem());
        EXPECT_EQ (device()->getClientName(), "Quillmere");
    }
}

// Until the manager lets go of it, the device whose server went opens nothing and lists no channels,
// and keeps the rate and channels it had, which the manager keeps as its setup for the next device.
TEST_F (JackDeviceTypeTest, ADeviceWhoseServerWentKeepsItsSetupAndCallsNothing)
{
    scanOnChange = false;
    ASSERT_TRUE (blocksFlow());
    auto* lost = device();
    ASSERT_TRUE (server.stopWith (SIGTERM));
    ASSERT_TRUE (untilTheServerHas ([&] { return lost->getClient() == nullptr; }));

    ASSERT_EQ (device(), lost);
    EXPECT_TRUE (lost->hasLostServer());
    EXPECT_FALSE (lost->isOpen());
    EXPECT_FALSE (lost->isPlaying());
    EXPECT_TRUE (lost->getInputChannelNames().isEmpty());
    EXPECT_TRUE (lost->getOutputChannelNames().isEmpty());
    EXPECT_EQ (lost->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (lost->getActiveInputChannels(), juce::BigInteger (3));
    EXPECT_EQ (manager->getAudioDeviceSetup().inputChannels, juce::BigInteger (3));
    EXPECT_NE (lost->open (3, 3, 48000.0, 256), "");
    EXPECT_EQ (lost->getInputLatencyInSamples(), 0);
}

// libjack reports from its own threads as the server goes, while the log's writer is replaced and
// deleted again and again, as at quit: a line meets a whole writer, never one that went.
TEST_F (JackDeviceTypeTest, LinesFromLibjacksThreadsNeverMeetAWriterThatWent)
{
    ASSERT_TRUE (blocksFlow());
    std::atomic<bool> done { false };
    juce::StringArray heard;

    // Each writer is replaced by the next and deleted at once, so every line is caught by one of them.
    std::thread quitting ([&]
    {
        std::unique_ptr<juce::StringArray> current;

        while (! done.load())
        {
            auto next = std::make_unique<juce::StringArray>();
            LogSink::setWriter ([lines = next.get()] (const juce::String& line) { lines->add (line); });

            if (current != nullptr)
                heard.addArray (*current);

            current = std::move (next);
        }

        LogSink::setWriter ({});
        heard.addArray (*current);
    });

    EXPECT_TRUE (server.stopWith (SIGTERM));
    EXPECT_TRUE (untilTheServerHas ([&] { return nonePlays(); }));
    done.store (true);
    quitting.join();

    EXPECT_FALSE (heard.isEmpty()) << "libjack said nothing as its server went";

    for (const auto& line : heard)
        EXPECT_TRUE (line.startsWith ("JACK: ")) << line;
}

// A server that is down makes every look for it complain in the same few lines: they go to the log,
// each once.
TEST_F (JackDeviceTypeTest, TheServersComplaintsGoToTheLogOnce)
{
    CapturedLog log;
    ASSERT_TRUE (server.stopWith (SIGTERM));
    ASSERT_TRUE (untilTheServerHas ([&] { return nonePlays(); }));
    manager->closeAudioDevice();

    // The first scans open nothing while the lost client settles; then each looks for the server.
    juce::StringArray lines;
    ASSERT_TRUE (untilTheServerHas ([&]
    {
        type->scanForDevices();
        lines.addArray (log.taken());
        return lines.size() > 0;
    }));

    for (int scan = 0; scan < 3; ++scan)
        type->scanForDevices();

    lines.addArray (log.taken());
    juce::StringArray distinct (lines);
    distinct.removeDuplicates (false);
    EXPECT_EQ (distinct.size(), lines.size()) << lines.joinIntoString ("\n");

    for (const auto& line : lines)
        EXPECT_TRUE (line.startsWith ("JACK: ")) << line;
}
} // namespace qm::eng::test
