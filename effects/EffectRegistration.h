#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace qm::eng
{
class Engine;
}

namespace qm::effects
{

/** Registers the 31 built-in effect types ("quillmere." + effect id) with the engine's plug-in
    manager, in their fixed order, after the types registered before. A type whose effect the
    catalogue does not define is left out. Call once per engine, on the message thread, before any
    edit is opened. */
void registerBuiltInEffects (eng::Engine&);

/** The registration with another catalogue lookup in place of findEffect, so a test can take an
    effect away. */
void registerBuiltInEffectsForTesting (eng::Engine&, const std::function<bool (const juce::String& effectId)>& catalogueHas);

} // namespace qm::effects
