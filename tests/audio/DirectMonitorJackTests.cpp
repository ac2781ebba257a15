#include <gtest/gtest.h>

#include "audio/DirectMonitor.h"
#include "audio/InputPeaks.h"
#include "tests/support/TestSupport.h"

#include <jack/jack.h>

#include <dlfcn.h>
#include <unistd.h>

using namespace qm;

// The one real-time check: the direct monitor on a real JACK device (the test run's dummy server),
// with a JACK client of the test's own that plays a tone into the device and listens to its outputs.

namespace
{
    // libjack is reached the way JUCE reaches it, through dlopen, so the tests need no link to it.
    class JackLibrary
    {
    public:
        JackLibrary() : handle (dlopen ("libjack.so.0", RTLD_NOW)) {}
        ~JackLibrary()      { if (handle != nullptr) dlclose (handle); }

        bool isLoaded() const noexcept      { return handle != nullptr; }

        template <typename Fn>
        Fn* get (const char* name) const    { return reinterpret_cast<Fn*> (dlsym (handle, name)); }

    private:
        void* handle;
    };

    class ToneClient
    {
    public:
        explicit ToneClient (const JackLibrary& library) : jack (library)
        {
            name = "qm-monitor-smoke-" + juce::String ((int) getpid());
            // The test command starts the server alongside the tests, so give it a moment to come up.
            const auto deadline = juce::Time::getMillisecondCounter() + 5000;

            for (;;)
            {
                jack_status_t status {};
                client = jack.get<decltype (jack_client_open)> ("jack_client_open") (name.toRawUTF8(), JackNoStartServer, &status);

                if (client != nullptr || juce::Time::getMillisecondCounter() > deadline)
                    break;

                juce::Thread::sleep (100);
            }

            if (client == nullptr)
                return;

            auto registerPort = jack.get<decltype (jack_port_register)> ("jack_port_register");
            tone = registerPort (client, "tone", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            heard[0] = registerPort (client, "heard_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            heard[1] = registerPort (client, "heard_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            getBuffer = jack.get<decltype (jack_port_get_buffer)> ("jack_port_get_buffer");
            rate = jack.get<decltype (jack_get_sample_rate)> ("jack_get_sample_rate") (client);
            jack.get<decltype (jack_set_process_callback)> ("jack_set_process_callback") (client, process, this);
            jack.get<decltype (jack_activate)> ("jack_activate") (client);
        }

        ~ToneClient()
        {
            if (client != nullptr)
                jack.get<decltype (jack_client_close)> ("jack_client_close") (client);
        }

        bool isRunning() const noexcept     { return client != nullptr; }

        juce::StringArray portsMatching (const char* pattern, unsigned long flags) const
        {
            juce::StringArray names;

            if (auto** ports = jack.get<decltype (jack_get_ports)> ("jack_get_ports") (client, pattern, nullptr, flags))
            {
                for (auto** p = ports; *p != nullptr; ++p)
                    names.add (*p);

                jack.get<decltype (jack_free)> ("jack_free") (ports);
            }

            return names;
        }

        bool connect (const juce::String& from, const juce::String& to) const
        {
            return jack.get<decltype (jack_connect)> ("jack_connect") (client, from.toRawUTF8(), to.toRawUTF8()) == 0;
        }

        juce::String port (const char* shortName) const      { return name + ":" + shortName; }
        float takeHeardPeak (int k) noexcept                  { return heardPeak[k].exchange (0.0f); }

    private:
        static int process (jack_nframes_t n, void* arg)
        {
            auto& self = *static_cast<ToneClient*> (arg);
            auto* out = static_cast<float*> (self.getBuffer (self.tone, n));

            for (jack_nframes_t i = 0; i < n; ++i, ++self.phase)
                out[i] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * (double) self.phase / self.rate);

            for (int k = 0; k < 2; ++k)
            {
                auto* in = static_cast<const float*> (self.getBuffer (self.heard[k], n));
                const auto range = juce::FloatVectorOperations::findMinAndMax (in, (int) n);
                const auto level = juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
                auto stored = self.heardPeak[k].load();

                while (level > stored && ! self.heardPeak[k].compare_exchange_weak (stored, level)) {}
            }

            return 0;
        }

        const JackLibrary& jack;
        juce::String name;
        jack_client_t* client = nullptr;
        jack_port_t* tone = nullptr;
        jack_port_t* heard[2] {};
        decltype (jack_port_get_buffer)* getBuffer = nullptr;
        double rate = 48000.0;
        juce::int64 phase = 0;
        std::atomic<float> heardPeak[2] { 0.0f, 0.0f };
    };
}

TEST (DirectMonitorJack, PlaysTheMonitoredInputInRealTime)
{
    JackLibrary library;

    if (! library.isLoaded())
        GTEST_SKIP() << "libjack is not installed";

    qm::test::JackServerLock jackServer;
    ToneClient tone (library);

    if (! tone.isRunning())
        GTEST_SKIP() << "no JACK server is running (the test command starts a dummy one)";

    const auto inputsBefore = tone.portsMatching ("^JUCEJack.*:in_1$", 0);

    DirectMonitor monitor;   // outlives the manager, whatever check fails
    juce::AudioDeviceManager manager;
    manager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_JACK()));
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.inputDeviceName = setup.outputDeviceName = "system";
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    setup.inputChannels.setRange (0, 2, true);
    setup.outputChannels.setRange (0, 2, true);
    ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);

    // Our device's client is the one whose ports just appeared.
    juce::String device;

    for (auto& port : tone.portsMatching ("^JUCEJack.*:in_1$", 0))
        if (! inputsBefore.contains (port))
            device = port.upToLastOccurrenceOf (":", false, false);

    ASSERT_TRUE (device.isNotEmpty());

    InputPeaks peaks (manager);
    monitor.audioDeviceAboutToStart (manager.getCurrentAudioDevice());
    manager.addAudioCallback (&monitor);
    monitor.setChannels (juce::BigInteger (1));

    ASSERT_TRUE (tone.connect (tone.port ("tone"), device + ":in_1"));
    ASSERT_TRUE (tone.connect (device + ":out_1", tone.port ("heard_1")));
    ASSERT_TRUE (tone.connect (device + ":out_2", tone.port ("heard_2")));

    const auto listen = [&]
    {
        qm::test::pumpMessageLoop (200);
        tone.takeHeardPeak (0);
        tone.takeHeardPeak (1);
        peaks.takePeak (0);
        peaks.takePeak (1);
        qm::test::pumpMessageLoop (400);
    };

    listen();
    EXPECT_NEAR (peaks.takePeak (0), 0.5f, 0.02f);
    EXPECT_LT (peaks.takePeak (1), 0.001f);
    EXPECT_NEAR (tone.takeHeardPeak (0), 0.5f, 0.02f);
    EXPECT_NEAR (tone.takeHeardPeak (1), 0.5f, 0.02f);

    monitor.setChannels ({});
    listen();
    EXPECT_NEAR (peaks.takePeak (0), 0.5f, 0.02f);   // still arriving, no longer played
    EXPECT_LT (tone.takeHeardPeak (0), 0.0001f);
    EXPECT_LT (tone.takeHeardPeak (1), 0.0001f);

    manager.removeAudioCallback (&monitor);
}
