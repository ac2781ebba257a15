/*
 * Converts between seconds and beats using a single tempo and time signature for the whole edit,
 * which is why the lookups by time ignore their argument.
 */
#include "engine/model/TempoSequence.h"
#include "engine/core/IDs.h"

namespace qm::eng
{

TempoSequence::TempoSequence (Edit& edit, const juce::ValueTree& v)
    : state (v),
      tempo (std::make_unique<TempoSetting> (edit, state.getChildWithName (IDs::TEMPO))),
      timeSig (std::make_unique<TimeSigSetting> (edit, state.getChildWithName (IDs::TIMESIG)))
{
    // Both children must be in the state beforehand; nothing here creates them.
    jassert (tempo->state.isValid() && timeSig->state.isValid());
}

TempoSequence::~TempoSequence() = default;

// Index 0 is the only entry; others give null.
TempoSetting* TempoSequence::getTempo (int index) const        { return index == 0 ? tempo.get() : nullptr; }
TimeSigSetting* TempoSequence::getTimeSig (int index) const    { return index == 0 ? timeSig.get() : nullptr; }
TempoSetting& TempoSequence::getTempoAt (double) const          { return *tempo; }
TimeSigSetting& TempoSequence::getTimeSigAt (double) const      { return *timeSig; }

double TempoSequence::toBeats (double time) const
{
    // At 120 bpm, 3 seconds give 3 * 120 / 60 = 6 beats; toTime reverses this.
    return time * tempo->getBpm() / 60.0;
}

double TempoSequence::toTime (double beats) const
{
    return beats * 60.0 / tempo->getBpm();
}

} // namespace qm::eng
