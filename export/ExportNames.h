#pragma once

#include <juce_core/juce_core.h>

namespace qm
{

/** A file name made from any text; never empty. */
juce::String safeFileName (const juce::String& text);

/** One unique (ignoring letter case) file-safe name per track, in order: Vocal, vocal 2, Vocal 3. */
juce::StringArray stemNames (const juce::StringArray& trackNames);

} // namespace qm
