#pragma once

#include "engine/plugins/LevelMeasurer.h"
#include "look/DisplayClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
/** The bar proportion of a level: 0 at -60 dB and below, 0.4 at -18 dB, 1 from +3 dB up. */
float meterProportion (float dB);

/** A one- or two-channel level meter fed by an engine level measurer, with a falling level and,
    when vertical, a held peak line. It ticks on the shared DisplayClock while a measurer is attached. */
class LevelMeter : public juce::Component,
                   private DisplayClock::Listener
{
public:
    enum class Orientation
    {
        horizontal = 0,
        vertical = 1
    };

    /** Channels are clamped to 1 or 2. */
    LevelMeter (int orientation, int channels);
    ~LevelMeter() override;

    /** Reads levels from the measurer (or none) from now on, starting from silence; owner is the
        object that holds the measurer, kept alive while it is attached. */
    void setMeasurer (eng::LevelMeasurer* measurer, juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> owner);

    int getNumChannels() const noexcept { return numChannels; }

    /** The peak line of a channel as shown: held 1.5 s, then falling; -100 when silent. */
    float heldPeakDb (int channel) const noexcept   { return peaks[(size_t) juce::jlimit (0, 1, channel)].shownDb; }

    /** One step of the ballistics for the peaks measured since the last step (dB per channel) at
        the given time in seconds; returns whether the meter needs repainting. */
    bool advance (std::array<float, 2> measuredDb, double nowSeconds);

    void paint (juce::Graphics&) override;

private:
    struct Peak
    {
        float heldDb = -100.0f;
        float shownDb = -100.0f;
        double holdTime = -1e9;
    };

    void displayTick (double nowSeconds) override;
    void detach();

    Orientation orientation;
    int numChannels;
    eng::LevelMeasurer* measurer = nullptr;
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> measurerOwner;
    eng::LevelMeasurer::Client client;
    std::array<float, 2> levelDb { -100.0f, -100.0f };
    std::array<Peak, 2> peaks;
    std::unique_ptr<DisplayClock::Ticking> ticking;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
} // namespace qm
