#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

namespace qm::test
{
/** A JACK client of the test's own on the test run's server: an output "tone" that plays a 440 Hz
    sine at 0.5, or a buffer once and then silence, and two inputs "heard_1" and "heard_2" whose peaks
    it keeps. libjack is reached through dlopen, as JUCE reaches it, so tests need no link to it.

    Message thread: everything but the process callback, which reads only atomics and the buffers
    handed over, which live as long as the client. */
class JackToneClient
{
public:
    /** Opens the client, waiting up to 5 s for a server that is just starting. */
    explicit JackToneClient (const juce::String& name);
    ~JackToneClient();

    /** False when libjack is missing or no server answered. */
    bool isRunning() const noexcept;
    /** Lets go of the client once its server has gone, without closing it: libjack's threads may
        still be on their way out, and a close meeting them can hang. libjack closes it at the
        process's next client open. */
    void serverWent() noexcept;

    juce::StringArray portsMatching (const char* pattern, unsigned long flags) const;
    bool connect (const juce::String& from, const juce::String& to) const;
    /** The full name of one of this client's ports. */
    juce::String port (const char* shortName) const;

    double getSampleRate() const noexcept;
    float takeHeardPeak (int input) noexcept;

    /** Plays channel 0 of the buffer, at the server's rate, from the next cycle on, once; an empty
        buffer silences the tone. */
    void play (const juce::AudioBuffer<float>&);
    /** True while a buffer handed to play still sounds. */
    bool isPlayingBuffer() const noexcept;

    /** The cycles the server reported as missed (by any client) since this client opened. */
    int getXruns() const noexcept       { return xruns.load(); }
    /** The audio time those cycles held: the seconds the server failed to call its clients for. */
    double getSecondsMissed() const noexcept    { return xruns.load() * (double) blockSize / rate; }

private:
    class Library;
    struct Ports;

    std::unique_ptr<Library> jack;
    std::unique_ptr<Ports> ports;
    juce::String name;
    double rate = 48000.0;
    int blockSize = 256;
    juce::int64 phase = 0;
    std::atomic<float> heardPeak[2] { 0.0f, 0.0f };
    std::vector<std::unique_ptr<std::vector<float>>> buffers;
    std::atomic<const std::vector<float>*> playing { nullptr };
    std::atomic<size_t> playPosition { 0 };
    std::atomic<int> xruns { 0 };

    static int process (unsigned int frames, void* self);
    static int xrun (void* self);

    JUCE_DECLARE_NON_COPYABLE (JackToneClient)
};
} // namespace qm::test
