#pragma once

#include <juce_core/juce_core.h>

/** The program's own properties in the engine's state trees of a song. */
namespace qm::keys
{
/** On a track: 0 the reverb return bus, 1 the delay return bus; such a track is no song track. */
inline const juce::Identifier returnBus { "quillmereReturnBus" };
/** On a plug-in: disabled for a take (true); cleared when the song opens. */
inline const juce::Identifier pausedForTake { "quillmerePausedForTake" };
/** On a clip: the chosen take. */
inline const juce::Identifier take { "quillmereTake" };
/** On a MIDI clip: the drum pattern text and its humanize seed. */
inline const juce::Identifier drumPattern { "quillmereDrumPattern" };
inline const juce::Identifier drumSeed { "quillmereDrumSeed" };
/** On the edit: a karaoke song's title where its folder's name had to be cut to fit the disk. */
inline const juce::Identifier title { "quillmereTitle" };
/** Written by the engine as bookkeeping; no song change. */
inline const juce::Identifier lastSignificantChange { "lastSignificantChange" };
} // namespace qm::keys
