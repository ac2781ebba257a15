/*
 * Reports no gain and refuses every change, whatever device is named.
 */
#include "audio/InputGain.h"

namespace qm
{
std::optional<float> inputGainOf (const juce::String&)
{
    return {};
}

bool setInputGain (const juce::String&, double)
{
    return false;
}
} // namespace qm
