#pragma once

#include "engine/model/AudioClipBase.h"

namespace qm::eng
{

/** The audio clip of a wave file; loop recordings list one take per pass under TAKES. */
class WaveAudioClip : public AudioClipBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<WaveAudioClip>;

    WaveAudioClip (Edit&, const juce::ValueTree&);

    /** The take files in TAKES order (empty when the clip has no takes). */
    juce::Array<juce::File> getTakes() const;
};

} // namespace qm::eng
