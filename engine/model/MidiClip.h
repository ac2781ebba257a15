#pragma once

#include "engine/model/Clip.h"
#include "engine/model/MidiList.h"

namespace qm::eng
{

/** A clip of MIDI notes stored in beats relative to its content start. */
class MidiClip : public Clip
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<MidiClip>;

    MidiClip (Edit&, const juce::ValueTree&);
    ~MidiClip() override;

    MidiList& getSequence() noexcept    { return *sequence; }

    double getMaximumLength() override;

private:
    std::unique_ptr<MidiList> sequence;
};

} // namespace qm::eng
