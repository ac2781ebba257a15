#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** The check a scan applies to each plug-in file before it is opened: a Mach-O code file with
    slices for other processors only cannot run here. Anything that is not Mach-O passes. */
namespace qm::pluginarch
{

enum class CpuArchitecture
{
    x86_64 = 0,
    arm64 = 1
};

/** False only for a Mach-O code file whose recognised slices are all for another processor. */
bool canRunOnThisMachine (const juce::File& fileOrBundle);

/** The recognised slices of a code file, in header order; none when it is not Mach-O or unreadable. */
std::vector<CpuArchitecture> architecturesOf (const juce::File& codeFile);

/** Contents/MacOS/<bundle name>, else the first file in Contents/MacOS, else an empty file. */
juce::File bundleExecutable (const juce::File& bundle);

std::optional<CpuArchitecture> architectureForCpuType (juce::uint32 cpuType);

} // namespace qm::pluginarch
