// Fuzzing only: a settings file (the program's, the engine's, the plug-in catalogue's), read, its
// values read as the device settings are, and written back.
#include "fuzz/FuzzInput.h"

#include "engine/core/SafePropertiesFile.h"
#include "engine/core/XmlReader.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // Never destroyed: JUCE tears its own statics down before those of a harness.
    static const auto& gui = *new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (gui);
    const auto file = qm::fuzz::fileWith (data, size, "Settings.xml");

    juce::StringPairArray values;

    if (qm::eng::SafePropertiesFile::readInto (values, file).failed())
        return 0;

    for (const auto& value : values.getAllValues())
        qm::eng::XmlReader::parse (value);

    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    qm::eng::SafePropertiesFile settings (file, options);
    settings.save();
    return 0;
}
