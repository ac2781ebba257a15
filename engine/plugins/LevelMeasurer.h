#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace qm::eng
{

/** Peak levels for up to 16 independent readers. The audio thread raises every registered reader's
    peaks; each reader's read-and-clear touches only its own slot. Lock-free. */
class LevelMeasurer
{
public:
    static constexpr int maxClients = 16;
    static constexpr int maxChannels = 8;

    /** One reader. Registers with addClient; unregisters itself when destroyed. */
    class Client
    {
    public:
        Client() = default;
        ~Client();

        /** The peak since the last read of this channel, in dB (-100 for silence), and clears it. */
        float getAndClearPeakDb (int channel);
        bool isRegistered() const noexcept      { return measurer != nullptr; }

    private:
        friend class LevelMeasurer;
        LevelMeasurer* measurer = nullptr;
        int slot = -1;

        JUCE_DECLARE_NON_COPYABLE (Client)
    };

    LevelMeasurer();
    ~LevelMeasurer();

    /** False when all slots are taken. Message thread. */
    bool addClient (Client&);
    void removeClient (Client&);

    /** Audio thread. */
    void processBuffer (const juce::AudioBuffer<float>&, int startSample, int numSamples) noexcept;
    void clear() noexcept;

private:
    struct Slot
    {
        std::atomic<bool> used { false };
        std::array<std::atomic<float>, maxChannels> peaks {};
    };

    std::array<Slot, maxClients> slots;

    JUCE_DECLARE_NON_COPYABLE (LevelMeasurer)
};

} // namespace qm::eng
