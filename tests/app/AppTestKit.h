#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace qm::test
{
/** The program's settings-file options, with the file in the given folder instead of the user's. */
inline juce::PropertiesFile::Options settingsOptionsIn (const juce::File& folder)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Quillmere";
    options.filenameSuffix = "settings";
    options.folderName = folder.getFullPathName();
    return options;
}
} // namespace qm::test
