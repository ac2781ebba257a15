/*
 * Binds a tempo's bpm and start beat to its state tree with undo, and limits both in the getters,
 * so callers of those get usable numbers whatever the tree holds.
 */
#include "engine/model/TempoSetting.h"
#include "engine/core/IDs.h"
#include "engine/core/ValueRules.h"
#include "engine/model/Edit.h"

namespace qm::eng
{

TempoSetting::TempoSetting (Edit& edit, const juce::ValueTree& v) : state (v)
{
    bpm.referTo (state, IDs::bpm, &edit.getUndoManager(), 120.0);
    startBeat.referTo (state, IDs::startBeat, &edit.getUndoManager(), 0.0);
}

double TempoSetting::limitBpm (double value)   { return valueRules::limited (value, 1.0, 1000.0, 120.0); }

// Limited on reading as well as in setBpm, because loading or undo can change the tree without
// going through the setter.
double TempoSetting::getBpm() const             { return limitBpm (bpm.get()); }
void TempoSetting::setBpm (double newBpm)       { bpm = limitBpm (newBpm); }
double TempoSetting::getStartBeat() const       { return valueRules::limited (startBeat.get(), 0.0, 1.0e6, 0.0); }

} // namespace qm::eng
