#pragma once

#include "engine/core/Engine.h"

namespace qm
{
/** The engine with the program's behaviours and its built-in plug-in types: the built-in effects,
    then the loudness meter, then the drum kit. Tests pass options to use the test device type. */
std::unique_ptr<eng::Engine> createEngine (const juce::String& name, bool autoInitialiseDevices,
                                           eng::Engine::Options options = {});
} // namespace qm
