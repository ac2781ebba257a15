#pragma once

#include "engine/model/TempoSetting.h"
#include "engine/model/TimeSigSetting.h"

namespace qm::eng
{

/** The edit's tempo and time signature. One beat lasts 60 / bpm seconds whatever the denominator. */
class TempoSequence
{
public:
    TempoSequence (Edit&, const juce::ValueTree& tempoSequenceState);
    ~TempoSequence();

    juce::ValueTree state;

    /** Only index 0 exists; other indices give null. */
    TempoSetting* getTempo (int index) const;
    TimeSigSetting* getTimeSig (int index) const;

    TempoSetting& getTempoAt (double time) const;
    TimeSigSetting& getTimeSigAt (double time) const;

    double toBeats (double time) const;
    double toTime (double beats) const;

private:
    std::unique_ptr<TempoSetting> tempo;
    std::unique_ptr<TimeSigSetting> timeSig;
};

} // namespace qm::eng
