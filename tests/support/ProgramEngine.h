#pragma once

#include "engine/core/Engine.h"

namespace qm::test
{

/** The program's edit limits: 400 tracks, 1500 clips a track, 12 plug-ins on a clip, 32 on a track,
    24 on the master; takes are recorded into the song's "Audio" folder as the program names them. */
struct ProgramLimitsBehaviour : public eng::EngineBehaviour
{
    EditLimits getEditLimits() override             { return { 400, 1500, 12, 32, 24 }; }
    juce::String recordingFilePattern() override    { return "%projectdir%/Audio/%track%_Take_%take%"; }
};

/** Registers the program's own plug-in types in the order the program does: the built-in effects,
    the loudness meter, the drum kit. */
void registerProgramPluginTypes (eng::Engine&);

/** A real engine as the program sets it up, on a private storage folder, with its plug-in types and
    a manual test device open at 48 kHz in blocks of 480 (two inputs, two outputs); with the
    program's limits unless another behaviour is given. */
std::unique_ptr<eng::Engine> makeProgramEngine (const juce::File& storageFolder,
                                                std::unique_ptr<eng::EngineBehaviour> behaviour = nullptr);

} // namespace qm::test
