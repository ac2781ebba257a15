#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace qm::eng
{

class Edit;

/** A time signature of the tempo sequence (only the first one is edited). */
class TimeSigSetting
{
public:
    TimeSigSetting (Edit&, const juce::ValueTree&);

    juce::ValueTree state;
    juce::CachedValue<int> numerator, denominator;

    /** 1..256, and a power of two for the denominator; 4 for anything else. */
    int getNumerator() const;
    int getDenominator() const;

    /** Sets both from text such as "7/8"; text that is not a time signature changes nothing. */
    void setStringTimeSig (const juce::String&);
    juce::String getStringTimeSig() const;
};

} // namespace qm::eng
