#pragma once

#include "effects/ProcessorFactory.h"

namespace qm::effects
{

/** The creator of a second-set effect's processor, or an empty function for any other id
    (and for an effect whose processor has not been built). Pure; callable from any thread. */
ProcessorCreator makeExtraProcessor (const juce::String& effectId);

} // namespace qm::effects
