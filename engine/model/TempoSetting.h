#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace qm::eng
{

class Edit;

/** A tempo of the tempo sequence (only the first one is edited). */
class TempoSetting
{
public:
    TempoSetting (Edit&, const juce::ValueTree&);

    juce::ValueTree state;

    /** Kept within 1..1000 bpm (120 for a value that is not a number). */
    double getBpm() const;
    void setBpm (double);
    double getStartBeat() const;

private:
    static double limitBpm (double);

    juce::CachedValue<double> bpm, startBeat;
};

} // namespace qm::eng
