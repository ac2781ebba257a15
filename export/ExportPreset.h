#pragma once

#include "export/ExportSettings.h"

#include <vector>

namespace qm
{

/** One of the export choices offered by name. */
struct ExportPreset
{
    juce::String name;
    juce::String description;
    ExportSettings settings;
};

/** The four built-in presets, in menu order. Any thread. */
const std::vector<ExportPreset>& exportPresets();

} // namespace qm
