#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The texts that drags between panels carry, and the payloads a double click in a library sends:
    "effect:" + a payload, where a payload is an effect id, "chain:" + a chain preset's name or
    "plugin:" + a plug-in identifier, and "drumstyle:" + a drum style id. No escaping: a value is
    everything after its prefix, ":" included; prefixes are matched case-sensitively. */
namespace qm::dragText
{
/** What a drag text or payload names. */
struct Item
{
    enum class Kind { none, effect, chain, plugin, drumStyle };

    Kind kind = Kind::none;
    juce::String value;     /**< the effect id, chain name, plug-in identifier or style id */

    bool operator== (const Item&) const = default;
};

/** The payloads. An effect's is its id as it stands. */
juce::String chainPayload (const juce::String& chainName);
juce::String pluginPayload (const juce::String& identifier);

/** The drag texts. */
juce::String effect (const juce::String& payload);
juce::String drumStyle (const juce::String& styleId);

/** The payload of an effect drag text; nothing for any other text. */
std::optional<juce::String> effectPayload (const juce::String& text);

/** Reads a drag text: an effect payload read as readPayload does, or a drum style; none otherwise. */
Item read (const juce::String& text);
/** Reads a payload: a chain, a plug-in, or else the whole text as an effect id. */
Item readPayload (const juce::String& payload);
} // namespace qm::dragText
