/*
 * Builds a MIDI clip whose note list views the SEQUENCE child of the clip state, adding that child
 * first when it is missing.
 */
#include "engine/model/MidiClip.h"
#include "engine/core/IDs.h"

namespace qm::eng
{

namespace
{
    juce::ValueTree getOrCreateSequence (juce::ValueTree& clipState)
    {
        auto sequence = clipState.getChildWithName (IDs::SEQUENCE);

        if (! sequence.isValid())
        {
            sequence = juce::ValueTree (IDs::SEQUENCE);
            // No undo manager, so merely constructing a clip object leaves no undo step.
            clipState.appendChild (sequence, nullptr);
        }

        return sequence;
    }
}

MidiClip::MidiClip (Edit& e, const juce::ValueTree& v)
    : Clip (e, v), sequence (std::make_unique<MidiList> (getOrCreateSequence (state)))
{
}

MidiClip::~MidiClip() = default;

double MidiClip::getMaximumLength()
{
    return std::numeric_limits<double>::max() / 4.0;
}

} // namespace qm::eng
