// Engine internal: a part of the playback graph.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace qm::eng
{

/** Engine internal: the stereo aux buses of a playback graph, which sends add into and returns read.
    Allocated by the builder; the graph clears them at the start of every block. */
class AuxBuses
{
public:
    AuxBuses() = default;
    AuxBuses (int numBuses, int blockSize);

    int size() const noexcept                                   { return (int) buses.size(); }
    juce::AudioBuffer<float>& operator[] (int bus) noexcept     { return buses[(size_t) bus]; }

    void clear (int numSamples) noexcept;

private:
    std::vector<juce::AudioBuffer<float>> buses;
};

} // namespace qm::eng
