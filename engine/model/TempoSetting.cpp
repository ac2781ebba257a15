#include "engine/model/TempoSetting.h"
#include "engine/core/IDs.h"
#include "engine/model/Edit.h"

namespace qm::eng
{

TempoSetting::TempoSetting (Edit& edit, const juce::ValueTree& v) : state (v)
{
    bpm.referTo (state, IDs::bpm, &edit.getUndoManager(), 120.0);
    startBeat.referTo (state, IDs::startBeat, &edit.getUndoManager(), 0.0);
}

void TempoSetting::setBpm (double newBpm)
{
    bpm = juce::jlimit (1.0, 1000.0, newBpm);
}

} // namespace qm::eng
