#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
// The bar proportion of a level: 0 at -60 dB and below, 0.4 at -18 dB, 1 from +3 dB up.
float meterProportion (float dB);

// A one- or two-channel level meter with a falling level and, when vertical, a held peak line.
// Attaching the engine's level measurer (and the 30 Hz timer that reads it into advance) comes
// with the engine's level meter plug-in.
class LevelMeter : public juce::Component
{
public:
    enum class Orientation
    {
        horizontal = 0,
        vertical = 1
    };

    LevelMeter (int orientation, int channels); // channels are clamped to 1 or 2

    int getNumChannels() const noexcept { return numChannels; }

    // One step of the ballistics for the peaks measured since the last step (dB per channel) at
    // the given time in seconds; returns whether the meter needs repainting.
    bool advance (std::array<float, 2> measuredDb, double nowSeconds);

    void paint (juce::Graphics&) override;

private:
    struct Peak
    {
        float heldDb = -100.0f;
        float shownDb = -100.0f;
        double holdTime = -1e9;
    };

    Orientation orientation;
    int numChannels;
    std::array<float, 2> levelDb { -100.0f, -100.0f };
    std::array<Peak, 2> peaks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
} // namespace qm
