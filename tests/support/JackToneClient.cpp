/*
 * Plays a tone or a buffer into a JACK server and keeps the peaks that reach two inputs. The
 * constructor loads libjack, opens the client, registers its ports and activates it last; from
 * then on libjack calls process for each cycle on its own thread. Buffers, positions and peaks
 * pass between the threads through atomics. A null client in Ports means that nothing is running.
 */
#include "tests/support/JackToneClient.h"

#include <jack/jack.h>

#include <dlfcn.h>

namespace qm::test
{
class JackToneClient::Library
{
public:
    // Never unloaded, so that a leak report at exit can still name libjack's own frames.
    Library() : handle (dlopen ("libjack.so.0", RTLD_NOW | RTLD_NODELETE)) {}
    ~Library()      { if (handle != nullptr) dlclose (handle); }

    bool isLoaded() const noexcept      { return handle != nullptr; }

    // Fn comes from decltype of the JACK header's declarations, so calls are type-checked though
    // nothing is linked.
    template <typename Fn>
    Fn* get (const char* symbol) const  { return reinterpret_cast<Fn*> (dlsym (handle, symbol)); }

private:
    void* handle;
};

struct JackToneClient::Ports
{
    jack_client_t* client = nullptr;
    jack_port_t* tone = nullptr;
    jack_port_t* heard[2] {};
    // Looked up once, so that the process callback needs no symbol search during a cycle.
    decltype (jack_port_get_buffer)* getBuffer = nullptr;
};

JackToneClient::JackToneClient (const juce::String& clientName)
    : jack (std::make_unique<Library>()), ports (std::make_unique<Ports>()), name (clientName)
{
    if (! jack->isLoaded())
        return;

    // The test command starts the server alongside the tests, so give it a moment to come up.
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;

    for (;;)
    {
        jack_status_t status {};
        // JackNoStartServer keeps libjack from launching a server itself when none answers.
        ports->client = jack->get<decltype (jack_client_open)> ("jack_client_open") (name.toRawUTF8(), JackNoStartServer, &status);

        if (ports->client != nullptr || juce::Time::getMillisecondCounter() > deadline)
            break;

        juce::Thread::sleep (100);
    }

    if (ports->client == nullptr)
        return;

    auto registerPort = jack->get<decltype (jack_port_register)> ("jack_port_register");
    ports->tone = registerPort (ports->client, "tone", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    ports->heard[0] = registerPort (ports->client, "heard_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    ports->heard[1] = registerPort (ports->client, "heard_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    ports->getBuffer = jack->get<decltype (jack_port_get_buffer)> ("jack_port_get_buffer");
    rate = jack->get<decltype (jack_get_sample_rate)> ("jack_get_sample_rate") (ports->client);
    blockSize = (int) jack->get<decltype (jack_get_buffer_size)> ("jack_get_buffer_size") (ports->client);
    // The callback reads the ports, getBuffer and rate, so all are set by now. JACK accepts
    // callbacks only while the client is inactive, so jack_activate comes last.
    jack->get<decltype (jack_set_process_callback)> ("jack_set_process_callback") (ports->client, process, this);
    jack->get<decltype (jack_set_xrun_callback)> ("jack_set_xrun_callback") (ports->client, xrun, this);
    jack->get<decltype (jack_activate)> ("jack_activate") (ports->client);
}

JackToneClient::~JackToneClient()
{
    // Closing ends the callbacks before the ports and buffers they read are destroyed.
    if (ports->client != nullptr)
        jack->get<decltype (jack_client_close)> ("jack_client_close") (ports->client);
}

void JackToneClient::serverWent() noexcept
{
    ports->client = nullptr;
}

bool JackToneClient::isRunning() const noexcept
{
    return ports->client != nullptr;
}

// Needs a running client. Null means no match; otherwise the array ends with a null pointer and
// must be freed with jack_free.
juce::StringArray JackToneClient::portsMatching (const char* pattern, unsigned long flags) const
{
    juce::StringArray names;

    if (auto** found = jack->get<decltype (jack_get_ports)> ("jack_get_ports") (ports->client, pattern, nullptr, flags))
    {
        for (auto** p = found; *p != nullptr; ++p)
            names.add (*p);

        jack->get<decltype (jack_free)> ("jack_free") (found);
    }

    return names;
}

bool JackToneClient::connect (const juce::String& from, const juce::String& to) const
{
    return jack->get<decltype (jack_connect)> ("jack_connect") (ports->client, from.toRawUTF8(), to.toRawUTF8()) == 0;
}

juce::String JackToneClient::port (const char* shortName) const
{
    return name + ":" + shortName;
}

double JackToneClient::getSampleRate() const noexcept
{
    return rate;
}

// Reads and clears in one atomic step, so no peak stored in between is lost. The input is 0 or 1.
float JackToneClient::takeHeardPeak (int input) noexcept
{
    return heardPeak[input].exchange (0.0f);
}

void JackToneClient::play (const juce::AudioBuffer<float>& buffer)
{
    // Kept until the client goes: the process callback may still read the one before.
    auto samples = std::make_unique<std::vector<float>>();

    if (buffer.getNumChannels() > 0)
        samples->assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());

    // The outer vector may move its pointers as it grows, but the samples they point to stay in
    // place for the callback.
    buffers.push_back (std::move (samples));
    playing.store (nullptr);
    playPosition.store (0);
    playing.store (buffers.back().get());
}

bool JackToneClient::isPlayingBuffer() const noexcept
{
    const auto* buffer = playing.load();
    return buffer != nullptr && playPosition.load() < buffer->size();
}

int JackToneClient::process (unsigned int n, void* arg)
{
    auto& self = *static_cast<JackToneClient*> (arg);
    auto* out = static_cast<float*> (self.ports->getBuffer (self.ports->tone, n));

    if (const auto* buffer = self.playing.load())
    {
        auto position = self.playPosition.load();

        for (unsigned int i = 0; i < n; ++i, ++position)
            out[i] = position < buffer->size() ? (*buffer)[position] : 0.0f;

        // Stops at the end: 1000 samples in cycles of 256 finish in the fourth, at 1000 and not
        // 1024. The buffer stays published, so silence follows it, not the sine.
        self.playPosition.store (juce::jmin (position, buffer->size()));
    }
    else
    {
        for (unsigned int i = 0; i < n; ++i, ++self.phase)
            out[i] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * (double) self.phase / self.rate);
    }

    for (int k = 0; k < 2; ++k)
    {
        auto* in = static_cast<const float*> (self.ports->getBuffer (self.ports->heard[k], n));
        const auto range = juce::FloatVectorOperations::findMinAndMax (in, (int) n);
        const auto level = juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
        auto stored = self.heardPeak[k].load();

        // A failed exchange reloads stored, so the loop ends once the kept peak is at least level,
        // even if takeHeardPeak clears it meanwhile.
        while (level > stored && ! self.heardPeak[k].compare_exchange_weak (stored, level)) {}
    }

    return 0;
}

int JackToneClient::xrun (void* self)
{
    // getSecondsMissed counts each as one block: 3 at 256 frames and 48000 Hz make 0.016 s.
    static_cast<JackToneClient*> (self)->xruns.fetch_add (1);
    return 0;
}
} // namespace qm::test
