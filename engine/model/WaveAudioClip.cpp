/*
 * Lists a clip's take files by resolving the source of each TAKE child in tree order.
 */
#include "engine/model/WaveAudioClip.h"
#include "engine/core/IDs.h"
#include "engine/model/Edit.h"

namespace qm::eng
{

WaveAudioClip::WaveAudioClip (Edit& e, const juce::ValueTree& v) : AudioClipBase (e, v) {}

juce::Array<juce::File> WaveAudioClip::getTakes() const
{
    juce::Array<juce::File> takes;

    // Without a TAKES child this is an invalid tree, which iterates as empty.
    for (const auto& take : state.getChildWithName (IDs::TAKES))
        if (take.hasType (IDs::TAKE))
            takes.add (resolveSource (edit, take[IDs::source].toString()));

    return takes;
}

} // namespace qm::eng
