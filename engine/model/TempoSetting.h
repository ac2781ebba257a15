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

    double getBpm() const               { return bpm.get(); }
    /** Kept within 1..1000 bpm. */
    void setBpm (double);
    double getStartBeat() const         { return startBeat.get(); }

private:
    juce::CachedValue<double> bpm, startBeat;
};

} // namespace qm::eng
