/*
 * Builds and parses prefixed strings in two layers: an inner payload names an effect, chain or
 * plug-in, and an outer text wraps either a payload or a drum style. Writers and readers share the
 * prefix constants, so both directions stay in step. Reading peels the outer prefix first, then
 * passes the rest on to be classified.
 */
#include "look/DragText.h"

#include <cstring>

namespace qm::dragText
{
namespace
{
    constexpr const char* effectPrefix = "effect:";
    constexpr const char* chainPrefix = "chain:";
    constexpr const char* pluginPrefix = "plugin:";
    constexpr const char* drumStylePrefix = "drumstyle:";

    std::optional<juce::String> after (const juce::String& text, const char* prefix)
    {
        if (! text.startsWith (prefix))
            return std::nullopt;

        // The byte count serves as a character index because the prefixes are plain ASCII.
        return text.substring ((int) std::strlen (prefix));
    }
} // namespace

juce::String chainPayload (const juce::String& chainName)   { return chainPrefix + chainName; }
juce::String pluginPayload (const juce::String& identifier) { return pluginPrefix + identifier; }
juce::String effect (const juce::String& payload)           { return effectPrefix + payload; }
juce::String drumStyle (const juce::String& styleId)        { return drumStylePrefix + styleId; }

std::optional<juce::String> effectPayload (const juce::String& text)
{
    return after (text, effectPrefix);
}

Item read (const juce::String& text)
{
    // "effect:chain:Warm" loses "effect:" here and "chain:" in readPayload, giving kind chain with
    // value "Warm".
    if (auto payload = effectPayload (text))
        return readPayload (*payload);

    if (auto style = after (text, drumStylePrefix))
        return { Item::Kind::drumStyle, *style };

    return {};
}

Item readPayload (const juce::String& payload)
{
    if (auto name = after (payload, chainPrefix))
        return { Item::Kind::chain, *name };

    if (auto identifier = after (payload, pluginPrefix))
        return { Item::Kind::plugin, *identifier };

    // Unlike read, this never returns none: even an empty payload becomes an effect with an empty
    // value.
    return { Item::Kind::effect, payload };
}
} // namespace qm::dragText
