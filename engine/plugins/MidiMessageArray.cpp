/*
 * Collects a block's MIDI messages under times the caller gives, replacing their own.
 */
#include "engine/plugins/MidiMessageArray.h"

namespace qm::eng
{

void MidiMessageArray::addMidiMessage (const juce::MidiMessage& m, double timeInSeconds)
{
    messages.push_back (m);
    messages.back().setTimeStamp (timeInSeconds);
}

void MidiMessageArray::sortByTimestamp()
{
    // Stable, so a note-off added before a note-on at the same time stays first.
    std::stable_sort (messages.begin(), messages.end(),
                      [] (const auto& a, const auto& b) { return a.getTimeStamp() < b.getTimeStamp(); });
}

} // namespace qm::eng
