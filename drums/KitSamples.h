#pragma once

#include "drums/DrumLanes.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>

namespace qm
{
    /** One loaded drum kit: a mono one-shot per lane and a pan position per lane.
        Built once, never changed, shared through std::shared_ptr between the message and audio threads. */
    struct KitSamples
    {
        juce::String name;                  /**< the kit id it was built for */
        double sampleRate = 48000.0;
        std::array<juce::AudioBuffer<float>, drums::numLanes> samples;
        std::array<float, drums::numLanes> pan {};   /**< -1 left .. +1 right */
    };
}
