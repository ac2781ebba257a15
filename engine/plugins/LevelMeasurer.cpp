/*
 * Holds peaks per reader and channel in a fixed array of slots. A client claims a slot in
 * addClient, processBuffer raises the peaks of claimed slots, and getAndClearPeakDb takes a peak
 * and leaves zero. Slots share nothing, so one reader's clearing never lowers another's peak.
 */
#include "engine/plugins/LevelMeasurer.h"
#include "engine/core/Decibels.h"

#include <algorithm>

namespace qm::eng
{

LevelMeasurer::Client::~Client()
{
    if (measurer != nullptr)
        measurer->removeClient (*this);
}

float LevelMeasurer::Client::getAndClearPeakDb (int channel)
{
    if (measurer == nullptr || ! juce::isPositiveAndBelow (channel, maxChannels))
        return -100.0f;

    return gainToDb (measurer->slots[(size_t) slot].peaks[(size_t) channel].exchange (0.0f));
}

LevelMeasurer::LevelMeasurer()
{
    clear();
}

LevelMeasurer::~LevelMeasurer()
{
    // A client still registered would call back into the destroyed measurer from its own
    // destructor.
    for (auto& s : slots)
        jassertquiet (! s.used.load()); // readers must go before the measurer
}

bool LevelMeasurer::addClient (Client& client)
{
    if (client.measurer == this)
        return true;

    // A client holds one slot at a time. It leaves its old measurer first, so if this one is full
    // it ends up unregistered.
    if (client.measurer != nullptr)
        client.measurer->removeClient (client);

    for (size_t i = 0; i < slots.size(); ++i)
    {
        bool expected = false;

        if (slots[i].used.compare_exchange_strong (expected, true))
        {
            for (auto& p : slots[i].peaks)
                p = 0.0f;

            client.measurer = this;
            client.slot = (int) i;
            return true;
        }
    }

    return false;
}

void LevelMeasurer::removeClient (Client& client)
{
    if (client.measurer != this)
        return;

    slots[(size_t) client.slot].used = false;
    client.measurer = nullptr;
    client.slot = -1;
}

void LevelMeasurer::processBuffer (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    // Peaks nobody reads are not worth a pass over the buffer.
    if (std::none_of (slots.begin(), slots.end(), [] (const Slot& s) { return s.used.load (std::memory_order_acquire); }))
        return;

    auto numChannels = juce::jmin (buffer.getNumChannels(), maxChannels);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto peak = buffer.getMagnitude (ch, startSample, numSamples);

        for (auto& s : slots)
        {
            if (! s.used.load (std::memory_order_acquire))
                continue;

            auto& stored = s.peaks[(size_t) ch];
            auto current = stored.load (std::memory_order_relaxed);

            // A failed exchange reloads current, so a reader clearing in between loses nothing:
            // with peak 0.5 and current 0.3 reset to 0, the retry compares against 0 and stores
            // 0.5.
            while (peak > current && ! stored.compare_exchange_weak (current, peak))
            {
            }
        }
    }
}

void LevelMeasurer::clear() noexcept
{
    for (auto& s : slots)
        for (auto& p : s.peaks)
            p = 0.0f;
}

} // namespace qm::eng
